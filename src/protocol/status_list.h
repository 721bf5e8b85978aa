// Every status code the chip reports, described once, in the error table's
// documented order. The named constants (status_codes.h) and the error table the
// trace shows (catalogue_tables.cpp) are both made from this list.
//
// Columns of X(code, name, text):
//   code  the status word on the wire (0 is success and has no row)
//   name  the constant in hostdeck::status
//   text  the error table's text, letter for letter as the trace shows it, its
//         misspellings too (0x8026 ends in a blank; 0x8150 and 0x8154 share one text)
#pragma once

// clang-format off
#define HOSTDECK_STATUS_CODES(X) \
    X(0x4002, kInsufficientResourcesAvailable,     "Insufficient resources available") \
    X(0x4003, kInvalidMessage,                     "Invalid Message Received") \
    X(0x4005, kApplicationNotSupported,            "Application not supported") \
    X(0x4020, kInvalidConfigurationParameter,      "Invalid configuration paramente") \
    X(0x4021, kParameterOutOfRange,                "Parameter out of range") \
    X(0x4022, kAudioDeviceBusy,                    "Audio device busy") \
    X(0x4023, kNoAudioChannelOpen,                 "No Audio channel open") \
    X(0x4024, kAudioRequestNotAuthorised,          "Audio request not authorised") \
    X(0x4025, kAudioNotConfigured,                 "Audio not configured") \
    X(0x4026, kUnexpectedMessageReceived,          "Unexpected message recieved") \
    X(0x4027, kUnexpectedDataReceived,             "Unexpected data received") \
    X(0x4028, kIncompatibleRoutingError,           "Incompatible Routing Error") \
    X(0x4029, kIncompatibleFrequencyError,         "Incompatible Frequency error") \
    X(0x402A, kI2sBusy,                            "I2S Busy") \
    X(0x4040, kLanguageNotSupported,               "Language not supported") \
    X(0x4041, kInvalidRateSelected,                "Invalid rate selected") \
    X(0x4042, kInvalidVoiceConfiguration,          "Invalid voice configuration") \
    X(0x4043, kInvalidDataSource,                  "Invalid data source") \
    X(0x4044, kTtsRequiresConfiguration,           "TTS requires configuation") \
    X(0x4045, kTtsNotReady,                        "TTS not ready") \
    X(0x4046, kTtsFailedToOpenAudioChannel,        "Failed to open Audio channel") \
    X(0x4047, kTtsFailedToCloseAudioChannel,       "Failed to close Audio channel") \
    X(0x4048, kTtsAlreadyStopped,                  "TTS already stopped") \
    X(0x4049, kTtsConfigurationOutOfSequence,      "TTS configuration out of sequence") \
    X(0x404A, kMediaLinkAlreadyActive,             "Media link already active") \
    X(0x404B, kTtsFailedToOpenFile,                "Failed to open File") \
    X(0x404C, kTtsFailedToCloseFile,               "Failed to close File") \
    X(0x404D, kTtsCurrentlyActive,                 "TTS currently active") \
    X(0x404E, kInvalidSpeechDefinitionSelected,    "Invalid speech definition selected") \
    X(0x404F, kUnableToPause,                      "Unable to pause") \
    X(0x4053, kCannotSpeakWhenPaused,              "Cannot speak when paused") \
    X(0x4060, kBadMp3AacSourceFile,                "Bad MP3/AAC source file") \
    X(0x4061, kCantOpenRomFile,                    "Can't open ROM file") \
    X(0x4062, kUnableToPauseFile,                  "Unable to Pause file") \
    X(0x4063, kAlreadyPaused,                      "Already paused") \
    X(0x4064, kNotPaused,                          "Not paused") \
    X(0x4068, kMp3AacSynchronisationNotFound,      "MP3/AAC synchronisation not found") \
    X(0x4069, kUnknownMp3AacStream,                "Unknown MP3/AAC stream") \
    X(0x406A, kErrorWithAdifHeader,                "Error with ADIF header") \
    X(0x406B, kErrorWithAdtsHeader,                "Error with ADTS header") \
    X(0x406C, kAacError,                           "AAC error") \
    X(0x406D, kMp3Error,                           "MP3 error") \
    X(0x406E, kMp3AacObjectUnsupported,            "MP3/AAC object unsupported") \
    X(0x406F, kTooManyChannels,                    "Too many channels") \
    X(0x4070, kBadAacLayer,                        "Bad AAC layer") \
    X(0x4077, kMp3AacUnexpectedMessage,            "MP3/AAC unexpected message") \
    X(0x4080, kCannotFindRomFile,                  "Cannot find ROM file") \
    X(0x4081, kInvalidRomFile,                     "Invalid ROM file") \
    X(0x4082, kBufferLengthInvalid,                "Buffer length invalid") \
    X(0x4083, kRomBusy,                            "ROM busy") \
    X(0x4084, kRomNoChannelOpen,                   "No Channel open") \
    X(0x4085, kCantReadMedia,                      "Can't read media") \
    X(0x4086, kMediaError,                         "Media error") \
    X(0x4087, kFileEmpty,                          "File empty") \
    X(0x4088, kInvalidFileNumber,                  "Invalid file number") \
    X(0x4089, kEmptyDirectory,                     "Empty Directory") \
    X(0x40A0, kHostSequencerUnexpectedMessage,     "Host Message Sequencer Received Unexpected Message") \
    X(0x410B, kFailedToOpenAudioChannel,           "Failed to Open Audio Channel") \
    X(0x410C, kFailedToCloseAudioChannel,          "Failed to Close Audio Channel") \
    X(0x4140, kSynthInvalidConfigurationParameter, "Synth invalid configuration parameter") \
    X(0x4141, kWaitingForAudioChannelToClose,      "Waiting for audio channel to close") \
    X(0x4142, kMidiPlaybackAlreadyStarted,         "MIDI playback already started") \
    X(0x4143, kMidiNotConfigured,                  "MIDI not configured") \
    X(0x4144, kTooManyMidiControlMessages,         "Too many MIDI control messages. Message not actioned at this time") \
    X(0x4145, kControlMessageInternalQueueFull,    "Control message internal queue full") \
    X(0x4146, kMidiAlreadyPaused,                  "MIDI already paused") \
    X(0x4147, kMidiAlreadyUnpaused,                "MIDI already unpaused") \
    X(0x8000, kInvalidMessageControl,              "Invalid message control") \
    X(0x8001, kMsgControlQueueEmpty,               "MSG Control queue empty") \
    X(0x8002, kMessageRoutingFailed,               "Message routing failed") \
    X(0x8003, kSendMessage,                        "Send Message") \
    X(0x8020, kUnrecognisedMessage,                "Unrecognised message") \
    X(0x8021, kTtsControlQueueEmpty,               "TTS Control queue empty") \
    X(0x8022, kTooManyOutMessages,                 "Too may out messages") \
    X(0x8023, kUnexpectedAudioDacOpenResponse,     "Unexpected Audio DAC open response") \
    X(0x8024, kUnexpectedAudioChannelResponse,     "Unexpected Audio Channel response") \
    X(0x8025, kUnexpectedAudioDataFillResponse,    "Unexpected Audio data fill response") \
    X(0x8026, kInvalidTextBufferStatus,            "Invalid text buffer status ") \
    X(0x8027, kInitialisingTts,                    "Initialising TTS") \
    X(0x8028, kStartTtp,                           "Start TTP") \
    X(0x8029, kStartPts,                           "Start PTS") \
    X(0x802A, kNoTtsTextData,                      "No TTS text data") \
    X(0x802B, kUnexpectedAudioDacCloseResponse,    "Unexpected Audio DAC close response") \
    X(0x802C, kTtsSendMessage,                     "TTS send Message") \
    X(0x802D, kUnexpectedFileOpenResponse,         "Unexpected File open response") \
    X(0x802E, kUnexpectedFileDataResponse,         "Unexpected File data response") \
    X(0x8030, kUnexpectedFileCloseResponse,        "Unexpected File close response") \
    X(0x8031, kUnexpectedAudioDataFillWhenPaused,  "Unexpected Audio data fill when paused") \
    X(0x8040, kHostAppFailedToSendMessage,         "Host App Failed to Send Message") \
    X(0x8041, kHostAppFailedToReceiveMessage,      "Host App Failed to Receive Message") \
    X(0x8042, kStartupError,                       "Startup error") \
    X(0x8060, kAfeOutOfData,                       "AFE out of data") \
    X(0x8061, kAfeDriverError,                     "AFE driver error") \
    X(0x8062, kCantSend,                           "Can't send") \
    X(0x8063, kBufferManagementFailure,            "Buffer management failure") \
    X(0x8080, kMp3AacCantOpenAudio,                "MP3/AAC Can't open Audio") \
    X(0x8082, kMp3AacBufferError,                  "MP3/AAC Buffer error") \
    X(0x8083, kMp3AacSendFailure,                  "MP3/AAC send failure") \
    X(0x8085, kMp3AacFsmError,                     "MP3/AAC FSM error") \
    X(0x8086, kMp3AacRiffGetFail,                  "MP3/AAC RIFF get fail") \
    X(0x8087, kMp3AacNoResponseReady,              "MP3/AAC no response ready") \
    X(0x8088, kMp3AacSendResponseFail,             "MP3/AAC send response fail") \
    X(0x8089, kMp3AacNoIndicationReady,            "MP3/AAC no indication ready") \
    X(0x808A, kMp3AacSendIndicationFailed,         "MP3/AAC send Indication failed") \
    X(0x808B, kNoMp3AacDecoderData,                "No MP3/AAC decoder data") \
    X(0x80A0, kRomMaskInvalid,                     "ROM mask invalid") \
    X(0x80A1, kInvalidProcess,                     "Invalid process") \
    X(0x80A2, kRomGetMessageFailed,                "ROM get message failed") \
    X(0x80C0, kUartUnexpectedMessageReceived,      "UART Unexpected Message Received") \
    X(0x80C1, kUartConfigurationFailure,           "UART Configuration Failure") \
    X(0x80C2, kUartInternalMessageReceiveFailure,  "UART Internal Message Receive Failure") \
    X(0x80C3, kUartUnexpectedIpcMessageReceived,   "UART Unexpected IPC Message Received") \
    X(0x80C4, kUartInternalMessageQueueFull,       "UART Internal Message Queue Full") \
    X(0x80C5, kUartInternalMessageSendFailure,     "UART Internal Message Send Failue") \
    X(0x80C6, kUartDriverError,                    "UART Driver Error") \
    X(0x80E0, kSpiUnexpectedMessageReceived,       "SPI Unexpected Message Received") \
    X(0x80E1, kSpiConfigurationFailure,            "SPI Configuration Failure") \
    X(0x80E2, kSpiInternalMessageReceiveFailure,   "SPI Internal Message Receive Failure") \
    X(0x80E3, kSpiUnexpectedIpcMessageReceived,    "SPI Unexpected IPC Message Received") \
    X(0x80E4, kSpiInternalMessageQueueFull,        "SPI Internal Message Queue Full") \
    X(0x80E5, kSpiInternalMessageSendFailure,      "SPI Internal Message Send Failue") \
    X(0x80E6, kSpiDriverError,                     "SPI Driver Error") \
    X(0x80E7, kSpiInternalBufferAllocationError,   "SPI Internal Buffer Allocation Error") \
    X(0x8150, kSynthRiffGetFail,                   "RIFF get fail") \
    X(0x8151, kSynthMessageQueueEmpty,             "Message queue empty") \
    X(0x8152, kSynthUnhandledMessage,              "Unhandled message") \
    X(0x8153, kSynthMailboxFull,                   "Mailbox full") \
    X(0x8154, kSynthRiffGetFailAgain,              "RIFF get fail") \
    X(0x8155, kSynthInvalidMessage,                "Invalid message") \
    X(0x8156, kSynthCantOpenAudio,                 "Can't open audio") \
    X(0x8157, kSynthWavetableReadFail,             "wavetable read fail") \
    X(0x8158, kSynthAudioBufferQueueFull,          "Audio buffer queue full") \
    X(0x8159, kSynthAudioBufferQueueEmpty,         "Audio buffer queue empty") \
    X(0x815A, kSynthOutOfMemory,                   "Synth out of memory") \
    X(0x815B, kSynthUnknownError,                  "Synth unknown error") \
    X(0x815C, kSynthInvalidState,                  "Synth invalid state") \
    X(0x815D, kSynthFeatureNotImplemented,         "Synth feature not implemented") \
    X(0x815E, kSynthInvalidFormat,                 "Synth invalid format")
// clang-format on
