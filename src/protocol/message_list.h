// Every ISC message the host and the chip exchange, described once, in the
// catalogue's documented order. The identifiers, the catalogue's names, the
// sequencer's payload lengths and the status words the trace and the sequencer read
// are all made from this list (message_ids.h, message_table.h, catalogue_tables.cpp).
//
// Columns of X(id, name, sent, status, recorded):
//   id        the identifier on the wire
//   name      the enumerator and the catalogue's text
//   sent      payload length the host message sequencer sends for it: a fixed number
//             of bytes, kComputed (taken from the step's payload or the stream data),
//             or kNotSent (the sequencer refuses a send step with this identifier)
//   status    kStatusWord when the first payload word is a status (0 success, else a
//             code of the error table) as the trace shows it; kNoStatusWord otherwise
//   recorded  where the sequencer takes the status it records from a matched
//             response: None, U16At0, U8At0, U16At2 or S8At17 (a signed byte)
//
// Not every message fits the pattern of its neighbours (ISC_RESET_REQ is sent with
// 2 bytes by the sequencer and 8 by the builder; ISC_PMAN_STANDBY_EXIT_IND is sent by
// the host); the list says what each side actually does.
#pragma once

// clang-format off
#define HOSTDECK_ISC_MESSAGES(X) \
    X(  0, ISC_ERROR_IND,                    kNotSent,   kStatusWord,   None  ) \
    X(  1, ISC_RESET_REQ,                    2,          kNoStatusWord, None  ) \
    X(  2, ISC_RESET_RESP,                   kNotSent,   kNoStatusWord, U8At0 ) \
    X(  5, ISC_VERSION_REQ,                  kNotSent,   kNoStatusWord, None  ) \
    X(  6, ISC_VERSION_RESP,                 kNotSent,   kNoStatusWord, None  ) \
    X(  7, ISC_MSG_BLOCK_RESP,               kNotSent,   kNoStatusWord, U16At2) \
    X(  8, ISC_AUDIO_CONFIG_REQ,             8,          kNoStatusWord, None  ) \
    X(  9, ISC_AUDIO_CONFIG_RESP,            kNotSent,   kStatusWord,   U16At0) \
    X( 10, ISC_AUDIO_VOLUME_REQ,             2,          kNoStatusWord, None  ) \
    X( 11, ISC_AUDIO_VOLUME_RESP,            kNotSent,   kStatusWord,   None  ) \
    X( 12, ISC_AUDIO_MUTE_REQ,               2,          kNoStatusWord, None  ) \
    X( 13, ISC_AUDIO_MUTE_RESP,              kNotSent,   kNoStatusWord, None  ) \
    X( 14, ISC_AUDIO_CONFIG_ADC_REQ,         kNotSent,   kNoStatusWord, None  ) \
    X( 15, ISC_AUDIO_CONFIG_ADC_RESP,        kNotSent,   kStatusWord,   None  ) \
    X( 16, ISC_AUDIO_CONFIG_I2S_REQ,         18,         kNoStatusWord, None  ) \
    X( 17, ISC_AUDIO_CONFIG_I2S_RESP,        kNotSent,   kStatusWord,   S8At17) \
    X( 18, ISC_TTS_CONFIG_REQ,               28,         kNoStatusWord, None  ) \
    X( 19, ISC_TTS_CONFIG_RESP,              kNotSent,   kStatusWord,   U16At0) \
    X( 20, ISC_TTS_SPEAK_REQ,                kComputed,  kNoStatusWord, None  ) \
    X( 21, ISC_TTS_SPEAK_RESP,               kNotSent,   kStatusWord,   U16At0) \
    X( 22, ISC_TTS_PAUSE_REQ,                2,          kNoStatusWord, None  ) \
    X( 23, ISC_TTS_PAUSE_RESP,               kNotSent,   kStatusWord,   U16At0) \
    X( 24, ISC_TTS_STOP_REQ,                 2,          kNoStatusWord, None  ) \
    X( 25, ISC_TTS_STOP_RESP,                kNotSent,   kStatusWord,   U16At0) \
    X( 26, ISC_TTS_CLOSE_REQ,                2,          kNoStatusWord, None  ) \
    X( 27, ISC_TTS_CLOSE_RESP,               kNotSent,   kNoStatusWord, U16At0) \
    X( 28, ISC_TTS_GET_SPDEFS_REQ,           kNotSent,   kNoStatusWord, None  ) \
    X( 29, ISC_TTS_GET_SPDEFS_RESP,          kNotSent,   kNoStatusWord, None  ) \
    X( 30, ISC_TTS_SET_SPDEFS_REQ,           158,        kNoStatusWord, None  ) \
    X( 31, ISC_TTS_SET_SPDEFS_RESP,          kNotSent,   kNoStatusWord, U16At0) \
    X( 32, ISC_TTS_READY_IND,                kNotSent,   kNoStatusWord, None  ) \
    X( 33, ISC_TTS_FINISHED_IND,             kNotSent,   kNoStatusWord, None  ) \
    X( 56, ISC_ROM_FILE_INFO_REQ,            44,         kNoStatusWord, None  ) \
    X( 57, ISC_ROM_FILE_INFO_RESP,           kNotSent,   kNoStatusWord, None  ) \
    X( 58, ISC_ROM_GET_DIR_REQ,              12,         kNoStatusWord, None  ) \
    X( 59, ISC_ROM_GET_DIR_RESP,             kNotSent,   kNoStatusWord, None  ) \
    X( 60, ISC_ROM_CHAN_REQ,                 kNotSent,   kNoStatusWord, None  ) \
    X( 61, ISC_ROM_CHAN_RESP,                kNotSent,   kNoStatusWord, None  ) \
    X( 62, ISC_ROM_DATA_FILL_REQ,            2,          kNoStatusWord, None  ) \
    X( 63, ISC_ROM_DATA_FILL_RESP,           kNotSent,   kNoStatusWord, None  ) \
    X( 64, ISC_ROM_DATA_DONE_IND,            kNotSent,   kNoStatusWord, None  ) \
    X( 65, ISC_ROM_CHAN_CLOSE_REQ,           kNotSent,   kNoStatusWord, None  ) \
    X( 66, ISC_ROM_CHAN_CLOSE_RESP,          kNotSent,   kNoStatusWord, None  ) \
    X( 67, ISC_ROM_QUERY_REQ,                8,          kNoStatusWord, None  ) \
    X( 68, ISC_ROM_QUERY_RESP,               kNotSent,   kNoStatusWord, None  ) \
    X( 69, ISC_GPIO_REGISTER_REQ,            2,          kNoStatusWord, None  ) \
    X( 70, ISC_GPIO_REGISTER_RESP,           kNotSent,   kNoStatusWord, U16At0) \
    X( 71, ISC_GPIO_PARAMS_REQ,              6,          kNoStatusWord, None  ) \
    X( 72, ISC_GPIO_PARAMS_RESP,             kNotSent,   kNoStatusWord, None  ) \
    X( 73, ISC_GPIO_INPUT_CONFIG_REQ,        34,         kNoStatusWord, None  ) \
    X( 74, ISC_GPIO_INPUT_CONFIG_RESP,       kNotSent,   kNoStatusWord, None  ) \
    X( 75, ISC_GPIO_EVENTS_IND,              kNotSent,   kNoStatusWord, None  ) \
    X( 76, ISC_GPIO_EVENTS_REQ,              kNotSent,   kNoStatusWord, None  ) \
    X( 77, ISC_GPIO_EVENTS_RESP,             kNotSent,   kNoStatusWord, None  ) \
    X( 78, ISC_GPIO_OUTPUT_CONFIG_REQ,       32,         kNoStatusWord, None  ) \
    X( 79, ISC_GPIO_OUTPUT_CONFIG_RESP,      kNotSent,   kNoStatusWord, None  ) \
    X( 80, ISC_GPIO_OUTPUT_SET_REQ,          8,          kNoStatusWord, None  ) \
    X( 81, ISC_GPIO_OUTPUT_SET_RESP,         kNotSent,   kNoStatusWord, None  ) \
    X( 82, ISC_GPIO_TIMER_CONFIG_REQ,        8,          kNoStatusWord, None  ) \
    X( 83, ISC_GPIO_TIMER_CONFIG_RESP,       kNotSent,   kNoStatusWord, None  ) \
    X( 84, ISC_GPIO_EVENTS_BLOCK_REQ,        2,          kNoStatusWord, None  ) \
    X( 85, ISC_GPIO_EVENTS_BLOCK_RESP,       kNotSent,   kNoStatusWord, None  ) \
    X( 86, ISC_SPCODEC_CONFIG_REQ,           32,         kNoStatusWord, None  ) \
    X( 87, ISC_SPCODEC_CONFIG_RESP,          kNotSent,   kNoStatusWord, U16At0) \
    X( 88, ISC_SPCODEC_START_REQ,            kComputed,  kNoStatusWord, None  ) \
    X( 89, ISC_SPCODEC_START_RESP,           kNotSent,   kNoStatusWord, U16At0) \
    X( 90, ISC_SPCODEC_STOP_REQ,             2,          kNoStatusWord, None  ) \
    X( 91, ISC_SPCODEC_STOP_RESP,            kNotSent,   kNoStatusWord, U16At0) \
    X( 92, ISC_SPCODEC_PAUSE_REQ,            2,          kNoStatusWord, None  ) \
    X( 93, ISC_SPCODEC_PAUSE_RESP,           kNotSent,   kNoStatusWord, U16At0) \
    X( 94, ISC_SPCODEC_CLOSE_REQ,            2,          kNoStatusWord, None  ) \
    X( 95, ISC_SPCODEC_CLOSE_RESP,           kNotSent,   kNoStatusWord, U16At0) \
    X( 96, ISC_SPCODEC_READY_IND,            kNotSent,   kNoStatusWord, None  ) \
    X( 97, ISC_SPCODEC_FINISHED_IND,         kNotSent,   kNoStatusWord, None  ) \
    X( 98, ISC_PMAN_CONFIG_REQ,              4,          kNoStatusWord, None  ) \
    X( 99, ISC_PMAN_CONFIG_RESP,             kNotSent,   kStatusWord,   U16At0) \
    X(100, ISC_PMAN_STANDBY_ENTRY_REQ,       kNotSent,   kNoStatusWord, None  ) \
    X(101, ISC_PMAN_STANDBY_ENTRY_RESP,      kNotSent,   kStatusWord,   None  ) \
    X(102, ISC_PMAN_STANDBY_EXIT_IND,        kNotSent,   kNoStatusWord, None  ) \
    X(103, ISC_AUDIO_POSTFILTER_CONFIG_REQ,  186,        kNoStatusWord, None  ) \
    X(104, ISC_AUDIO_POSTFILTER_CONFIG_RESP, kNotSent,   kStatusWord,   U16At0) \
    X(105, ISC_AUDIO_POSTFILTER_VOLUME_REQ,  2,          kNoStatusWord, None  ) \
    X(106, ISC_AUDIO_POSTFILTER_VOLUME_RESP, kNotSent,   kNoStatusWord, None  ) \
    X(107, ISC_AUDIODEC_CONFIG_REQ,          kComputed,  kNoStatusWord, None  ) \
    X(108, ISC_AUDIODEC_CONFIG_RESP,         kNotSent,   kStatusWord,   U16At0) \
    X(109, ISC_AUDIODEC_DECODE_REQ,          kComputed,  kNoStatusWord, None  ) \
    X(110, ISC_AUDIODEC_DECODE_RESP,         kNotSent,   kStatusWord,   U16At0) \
    X(111, ISC_AUDIODEC_READY_IND,           kNotSent,   kNoStatusWord, None  ) \
    X(112, ISC_AUDIODEC_PAUSE_REQ,           4,          kNoStatusWord, None  ) \
    X(113, ISC_AUDIODEC_PAUSE_RESP,          kNotSent,   kStatusWord,   U16At0) \
    X(114, ISC_AUDIODEC_STOP_REQ,            16,         kNoStatusWord, None  ) \
    X(115, ISC_AUDIODEC_STOP_RESP,           kNotSent,   kNoStatusWord, U16At0) \
    X(116, ISC_AUDIODEC_CLOSE_REQ,           2,          kNoStatusWord, None  ) \
    X(117, ISC_AUDIODEC_CLOSE_RESP,          kNotSent,   kStatusWord,   U16At0) \
    X(118, ISC_AUDIODEC_INFO_REQ,            2,          kNoStatusWord, None  ) \
    X(119, ISC_AUDIODEC_INFO_RESP,           kNotSent,   kNoStatusWord, None  ) \
    X(120, ISC_AUDIODEC_SEEK_REQ,            8,          kNoStatusWord, None  ) \
    X(121, ISC_AUDIODEC_SEEK_RESP,           kNotSent,   kNoStatusWord, None  ) \
    X(122, ISC_AUDIODEC_FINISHED_IND,        kNotSent,   kNoStatusWord, None  ) \
    X(123, ISC_AUDIODEC_ERROR_IND,           kNotSent,   kStatusWord,   U16At0) \
    X(124, ISC_AUDIO_PAUSE_IND,              kNotSent,   kNoStatusWord, None  ) \
    X(125, ISC_CARD_CONFIG_REQ,              12,         kNoStatusWord, None  ) \
    X(126, ISC_CARD_CONFIG_RESP,             kNotSent,   kNoStatusWord, None  ) \
    X(127, ISC_CARD_INFO_REQ,                4,          kNoStatusWord, None  ) \
    X(128, ISC_CARD_INFO_RESP,               kNotSent,   kNoStatusWord, None  ) \
    X(129, ISC_CARD_DATA_REQ,                kNotSent,   kNoStatusWord, None  ) \
    X(130, ISC_CARD_DATA_RESP,               kNotSent,   kNoStatusWord, None  ) \
    X(131, ISC_CARD_DATA_READY_IND,          kNotSent,   kNoStatusWord, None  ) \
    X(132, ISC_CARD_RESET_REQ,               kNotSent,   kNoStatusWord, None  ) \
    X(133, ISC_CARD_RESET_RESP,              kNotSent,   kNoStatusWord, None  ) \
    X(134, ISC_CARD_STATUS_IND,              kNotSent,   kNoStatusWord, None  ) \
    X(135, ISC_FILE_MOUNT_REQ,               6,          kNoStatusWord, None  ) \
    X(136, ISC_FILE_MOUNT_RESP,              kNotSent,   kStatusWord,   None  ) \
    X(137, ISC_FILE_OPEN_REQ,                kComputed,  kNoStatusWord, None  ) \
    X(138, ISC_FILE_OPEN_RESP,               kNotSent,   kStatusWord,   None  ) \
    X(139, ISC_FILE_CLOSE_REQ,               2,          kNoStatusWord, None  ) \
    X(140, ISC_FILE_CLOSE_RESP,              kNotSent,   kStatusWord,   None  ) \
    X(141, ISC_FILE_DATA_REQ,                kComputed,  kNoStatusWord, None  ) \
    X(142, ISC_FILE_DATA_RESP,               kNotSent,   kStatusWord,   None  ) \
    X(143, ISC_FILE_DATA_READY_IND,          kNotSent,   kNoStatusWord, None  ) \
    X(144, ISC_FILE_SEEK_REQ,                8,          kNoStatusWord, None  ) \
    X(145, ISC_FILE_SEEK_RESP,               kNotSent,   kNoStatusWord, None  ) \
    X(146, ISC_FILE_DIRLIST_REQ,             6,          kNoStatusWord, None  ) \
    X(147, ISC_FILE_DIRLIST_RESP,            kNotSent,   kStatusWord,   None  ) \
    X(148, ISC_FILE_DIRLIST_READY_IND,       kNotSent,   kNoStatusWord, None  ) \
    X(149, ISC_FILE_CHDIR_REQ,               kComputed,  kNoStatusWord, None  ) \
    X(150, ISC_FILE_CHDIR_RESP,              kNotSent,   kStatusWord,   None  ) \
    X(151, ISC_FILE_PATH_REQ,                kNotSent,   kNoStatusWord, None  ) \
    X(152, ISC_FILE_PATH_RESP,               kNotSent,   kNoStatusWord, None  ) \
    X(153, ISC_FILE_FORMAT_REQ,              0,          kNoStatusWord, None  ) \
    X(154, ISC_FILE_FORMAT_RESP,             kNotSent,   kNoStatusWord, None  ) \
    X(155, ISC_FILE_REMOVE_REQ,              kComputed,  kNoStatusWord, None  ) \
    X(156, ISC_FILE_REMOVE_RESP,             kNotSent,   kNoStatusWord, None  ) \
    X(157, ISC_MIDI_CONFIG_REQ,              kComputed,  kNoStatusWord, None  ) \
    X(158, ISC_MIDI_CONFIG_RESP,             kNotSent,   kStatusWord,   U16At0) \
    X(159, ISC_MIDI_DECODE_REQ,              kComputed,  kNoStatusWord, None  ) \
    X(160, ISC_MIDI_DECODE_RESP,             kNotSent,   kStatusWord,   U16At0) \
    X(161, ISC_MIDI_PAUSE_REQ,               2,          kNoStatusWord, None  ) \
    X(162, ISC_MIDI_PAUSE_RESP,              kNotSent,   kStatusWord,   U16At0) \
    X(163, ISC_MIDI_READY_IND,               kNotSent,   kStatusWord,   None  ) \
    X(164, ISC_MIDI_FINISHED_IND,            kNotSent,   kNoStatusWord, None  ) \
    X(165, ISC_MIDI_STOP_REQ,                4,          kNoStatusWord, None  ) \
    X(166, ISC_MIDI_STOP_RESP,               kNotSent,   kStatusWord,   U16At0) \
    X(167, ISC_MIDI_ERROR_IND,               kNotSent,   kStatusWord,   U16At0) \
    X(196, ISC_SEQUENCER_CONFIG_REQ,         1156,       kNoStatusWord, None  ) \
    X(197, ISC_SEQUENCER_CONFIG_RESP,        kNotSent,   kStatusWord,   U16At0) \
    X(198, ISC_SEQUENCER_START_REQ,          2,          kNoStatusWord, None  ) \
    X(199, ISC_SEQUENCER_START_RESP,         kNotSent,   kStatusWord,   U16At0) \
    X(200, ISC_SEQUENCER_STOP_REQ,           2,          kNoStatusWord, None  ) \
    X(201, ISC_SEQUENCER_STOP_RESP,          kNotSent,   kNoStatusWord, U16At0) \
    X(202, ISC_SEQUENCER_PAUSE_REQ,          2,          kNoStatusWord, None  ) \
    X(203, ISC_SEQUENCER_PAUSE_RESP,         kNotSent,   kStatusWord,   U16At0) \
    X(204, ISC_SEQUENCER_STATUS_IND,         kNotSent,   kNoStatusWord, None  ) \
    X(205, ISC_SEQUENCER_ERROR_IND,          kNotSent,   kNoStatusWord, U16At0)
// clang-format on
