/*
 * Runs the virtual board on one thread, in a loop. Each pass runs posted commands, takes the
 * line's bytes, cuts them into messages and hands each to the chip once it can take one. It then
 * queues and flushes the chip's answers, and waits in ppoll on a wake-up eventfd and the line
 * until the next deadline. Other threads reach the board through Post, which queues a closure and
 * waits until the loop has counted it done. Both directions' messages are recorded under
 * record_mutex_, apart from the command lock.
 */
#include "board/virtual_board.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "board/line/frame_assembler.h"
#include "protocol/isc_message.h"

namespace hostdeck::board {

std::unique_ptr<VirtualBoard> StartVirtualBoard(const BoardOptions& options, std::string* error) {
    auto board = std::make_unique<VirtualBoard>(options);
    if (!board->Start(error)) return nullptr;
    return board;
}

// Unless the device opens, these are the plain defaults: empty audio_out (silent) and time scale
// 0.
BoardOptions AudibleBoardOptions() {
    BoardOptions options;
    if (DefaultSoundDeviceAvailable()) {
        options.audio_out = "default";
        options.audio_optional = true;
        options.time_scale = 1.0;
    }
    return options;
}

VirtualBoard::VirtualBoard(BoardOptions options) : options_(std::move(options)) {}

VirtualBoard::~VirtualBoard() { Stop(); }

// The command lock is held throughout, so Running and PortPath wait for the outcome. Every failure
// undoes what was made before it, so a later Start begins afresh.
bool VirtualBoard::Start(std::string* error) {
    std::lock_guard lock(command_mutex_);
    if (running_) return true;
    transport_ = std::make_unique<BoardTransport>();
    std::string message;
    {
        std::lock_guard record(record_mutex_);
        record_limit_bytes_ = options_.record_limit_bytes;
    }
    if (!transport_->Open(options_.transport, message)) {
        if (error) *error = message;
        transport_.reset();
        return false;
    }
    // Wake adds to this counter and the loop reads it back to zero. Non-blocking, so neither side
    // ever waits on it.
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) {
        if (error) *error = "Can't create the board's wake-up event";
        transport_.reset();
        return false;
    }
    ChipOptions chip_options;
    chip_options.timing.scale = options_.time_scale;
    chip_options.starve_after = std::chrono::milliseconds(options_.starve_ms);
    SoundPort sound;
    std::string sound_error;
    std::unique_ptr<SoundSink> sink = OpenSoundSink(options_.audio_out, sound_error);
    // A null sink with no message ("none") is silent by choice. With audio_optional, a device that
    // fails to open also leaves the board silent instead of failing.
    if (!sink && !sound_error.empty() && !options_.audio_optional) {
        if (error) *error = sound_error;
        ::close(wake_fd_);
        wake_fd_ = -1;
        transport_.reset();
        return false;
    }
    // The port's closures hold a plain pointer to the sound output. Stop resets the chip before
    // sound_, so the chip never calls through a freed output.
    if (sink) {
        sound_ = std::make_unique<SoundOutput>(std::move(sink));
        speech_ = std::make_unique<EspeakSynthesizer>([this] { Wake(); });
        SoundOutput* out = sound_.get();
        sound.play = [out](SoundSource source, PcmBlock block) { out->Play(source, std::move(block)); };
        sound.drop = [out](SoundSource source) { out->Drop(source); };
    }
    // Without a sink the port's play and drop stay empty, and the chip treats the board as silent.
    chip_ = std::make_unique<ChipModel>(chip_options, std::move(sound), speech_.get());
    port_path_ = transport_->PortPath();
    running_ = true;
    stopping_ = false;
    hung_up_ = false;
    // Started last, once every member the loop uses is set.
    thread_ = std::thread([this] { Run(); });
    return true;
}

// The flag is set under the lock, and Wake makes the loop's ppoll return so it sees the flag. Only
// after the join does teardown begin: the chip goes before the sound and speech objects it calls.
void VirtualBoard::Stop() {
    {
        std::lock_guard lock(command_mutex_);
        if (!running_) return;
        stopping_ = true;
    }
    Wake();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(command_mutex_);
    running_ = false;
    transport_.reset();
    chip_.reset();
    // The synthesiser wakes the board: it ends before the wake-up event closes.
    speech_.reset();
    sound_.reset();
    if (wake_fd_ >= 0) ::close(wake_fd_);
    wake_fd_ = -1;
    // Anyone still waiting for a command is released.
    commands_run_ = commands_posted_;
    commands_.clear();
    command_done_.notify_all();
}

bool VirtualBoard::Running() const {
    std::lock_guard lock(command_mutex_);
    return running_;
}

std::string VirtualBoard::PortPath() const {
    std::lock_guard lock(command_mutex_);
    return port_path_;
}

// The write's result is ignored. Even when the counter cannot take more, the eventfd is already
// readable, so the loop still wakes.
void VirtualBoard::Wake() {
    if (wake_fd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

// Tickets count posts; the loop adds a whole batch to commands_run_ at once. Example: posted and
// run both at 3, two Posts get tickets 4 and 5; one pass runs both, run becomes 5 and both return.
// A board that is not running drops the command. A wait longer than 5 s also returns.
void VirtualBoard::Post(std::function<void()> command) {
    std::unique_lock lock(command_mutex_);
    if (!running_ || stopping_) return;
    commands_.push_back(std::move(command));
    const std::uint64_t ticket = ++commands_posted_;
    Wake();
    command_done_.wait_for(lock, std::chrono::seconds(5), [&] { return commands_run_ >= ticket; });
}

void VirtualBoard::InjectGpioEvent(unsigned port, std::uint8_t mask, bool summary) {
    Post([=, this] { chip_->RaiseGpioEvent(port, mask, summary); });
}

void VirtualBoard::InjectCardStatus(std::uint8_t card_type) {
    Post([=, this] { chip_->SendCardStatus(card_type); });
}

void VirtualBoard::InjectErrorStatus(std::uint16_t request_id, std::uint16_t status) {
    Post([=, this] { chip_->InjectStatus(request_id, status); });
}

void VirtualBoard::InjectErrorIndication(std::uint16_t status) {
    Post([=, this] { chip_->SendErrorIndication(status); });
}

void VirtualBoard::InjectDecoderReady(std::uint32_t samples) {
    Post([=, this] { chip_->SendDecoderReady(samples); });
}

void VirtualBoard::InjectAudioPause() {
    Post([this] { chip_->SendAudioPause(); });
}

void VirtualBoard::SetSilent(bool silent) {
    Post([=, this] { chip_->SetSilent(silent); });
}

// input_held_ is read and written only on the board thread, hence set through a command.
void VirtualBoard::HoldInput(bool held) {
    Post([=, this] { input_held_ = held; });
}

// A 4-byte header, length then id, followed by extra_bytes zeros, sent without any check.
void VirtualBoard::InjectBadLength(std::uint16_t length, std::uint16_t id, std::size_t extra_bytes) {
    std::vector<std::uint8_t> bytes(4 + extra_bytes, 0);
    WriteU16(bytes.data(), length);
    WriteU16(bytes.data() + 2, id);
    SendRaw(bytes);
}

void VirtualBoard::SendRaw(const std::vector<std::uint8_t>& bytes) {
    // The bytes are copied into the command. They are not sent or recorded while the line is
    // closed.
    Post([bytes, this] {
        if (!transport_->IsOpen()) return;
        transport_->Queue(bytes.data(), bytes.size(), Clock::now());
        std::lock_guard lock(record_mutex_);
        Record(sent_, sent_bytes_, bytes);
    });
}

void VirtualBoard::HangUp() {
    // Commands run without command_mutex_ held, so taking it here does not deadlock.
    Post([this] {
        transport_->Close();
        std::lock_guard lock(command_mutex_);
        hung_up_ = true;
    });
}

bool VirtualBoard::HungUp() const {
    std::lock_guard lock(command_mutex_);
    return hung_up_;
}

std::vector<VirtualBoard::Message> VirtualBoard::ReceivedMessages() const {
    std::lock_guard lock(record_mutex_);
    return received_;
}

std::vector<LineRateRun> VirtualBoard::ReceivedLineRates() const {
    std::lock_guard lock(record_mutex_);
    return received_rates_;
}

std::size_t VirtualBoard::ReceivedCount() const {
    std::lock_guard lock(record_mutex_);
    return received_.size();
}

void VirtualBoard::ClearReceived() {
    std::lock_guard lock(record_mutex_);
    received_.clear();
    received_rates_.clear();
    received_bytes_ = 0;
}

void VirtualBoard::ClearRecord() {
    std::lock_guard lock(record_mutex_);
    received_.clear();
    received_rates_.clear();
    sent_.clear();
    received_bytes_ = sent_bytes_ = 0;
}

// Runs with record_mutex_ held. Example: limit 1000, and messages of 36 bytes each cost 100. The
// 11th message brings the total to 1100, so the oldest six go, leaving 500 in five messages.
void VirtualBoard::Record(std::vector<Message>& record, std::size_t& bytes, Message message) {
    bytes += message.size() + kRecordOverheadBytes;
    record.push_back(std::move(message));
    if (record_limit_bytes_ == 0 || bytes <= record_limit_bytes_) return;
    // Down to half the limit at once: the copy-down is paid once per half a record.
    std::size_t drop = 0;
    while (drop < record.size() && bytes > record_limit_bytes_ / 2)
        bytes -= record[drop++].size() + kRecordOverheadBytes;
    record.erase(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(drop));
}

// The predicate rescans from from each time the loop records a message. Messages shorter than a
// 4-byte header never match.
long VirtualBoard::WaitForReceived(std::uint16_t id, std::chrono::milliseconds timeout, std::size_t from) const {
    std::unique_lock lock(record_mutex_);
    long found = -1;
    record_changed_.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < received_.size(); ++i) {
            if (received_[i].size() >= 4 && MessageIdOf(received_[i].data()) == id) {
                found = static_cast<long>(i);
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<VirtualBoard::Message> VirtualBoard::SentMessages() const {
    std::lock_guard lock(record_mutex_);
    return sent_;
}

void VirtualBoard::Run() {
    FrameAssembler assembler;
    // Messages cut from the line that the chip has not taken yet (it holds a data
    // request while its buffer is full, and everything while the host leaves its
    // answers unread): counted against the line's input bound.
    std::deque<Message> waiting;
    std::size_t waiting_bytes = 0;
    std::uint64_t line = transport_->LineGeneration();
    std::vector<Message> messages;
    std::vector<LineRateRun> rates;
    std::vector<std::uint8_t> input;  // kept: a flood does not allocate per pass
    // The chip's output is always drained; with the line closed it is dropped, neither sent nor
    // recorded.
    auto pass_output = [this](Clock::time_point now) {
        for (Message& m : chip_->TakeOutput()) {
            if (!transport_->IsOpen()) continue;
            transport_->Queue(m.data(), m.size(), now);
            std::lock_guard lock(record_mutex_);
            Record(sent_, sent_bytes_, std::move(m));
        }
    };
    // Commands are swapped out and run with the lock released, so Post callers can queue more and
    // commands can take the lock themselves.
    for (;;) {
        std::deque<std::function<void()>> commands;
        {
            std::lock_guard lock(command_mutex_);
            if (stopping_) break;
            commands.swap(commands_);
        }
        for (auto& command : commands) command();

        Clock::time_point now = Clock::now();
        const bool open = transport_->IsOpen();
        // Starting afresh drops the half-assembled frame and any messages the previous client left
        // waiting.
        if (open && transport_->LineGeneration() != line) {
            // A new client: a message the one before left half sent is not its.
            line = transport_->LineGeneration();
            assembler = FrameAssembler();
            waiting.clear();
            waiting_bytes = 0;
        }
        if (open) {
            rates.clear();
            input.clear();
            transport_->TakeInput(now, input, &rates);
            // Past kMaxRateRuns runs, the oldest half (2048) go at once.
            if (!rates.empty()) {
                std::lock_guard lock(record_mutex_);
                for (const LineRateRun& run : rates) AppendLineRate(received_rates_, run.rate, run.bytes);
                if (received_rates_.size() > kMaxRateRuns)
                    received_rates_.erase(received_rates_.begin(),
                                          received_rates_.begin() + static_cast<std::ptrdiff_t>(kMaxRateRuns / 2));
            }
            if (!input.empty()) {
                messages.clear();
                assembler.Feed(input.data(), input.size(), messages);
                for (Message& m : messages) {
                    waiting_bytes += m.size();
                    waiting.push_back(std::move(m));
                }
            }
            // Each message waits until the host has room for answers and the chip says it takes it
            // now. It is recorded before Handle and waiters are woken.
            while (!waiting.empty() && !transport_->OutputFull() &&
                   chip_->TakesNow(waiting.front().data(), waiting.front().size(), now)) {
                Message m = std::move(waiting.front());
                waiting.pop_front();
                waiting_bytes -= m.size();
                {
                    std::lock_guard lock(record_mutex_);
                    Record(received_, received_bytes_, m);
                }
                record_changed_.notify_all();
                chip_->Handle(m.data(), m.size(), now);
                // Queued at once, so that the bound on unsent answers is judged on them.
                pass_output(now);
            }
            // The backlog is what the chip has not taken plus the partial frame in the assembler.
            transport_->SetBacklog(waiting_bytes + assembler.Pending());
        }
        chip_->Tick(now);
        pass_output(now);
        // A failed flush is treated as a hang-up.
        if (transport_->IsOpen() && !transport_->Flush(now)) {
            // An attached tty went away.
            transport_->Close();
            std::lock_guard lock(command_mutex_);
            hung_up_ = true;
        }
        // Counted only after the flush, so Post returns once the command's output has been queued
        // or written.
        if (!commands.empty()) {
            // Done once what the commands said has gone to the line (or is due later).
            std::lock_guard lock(command_mutex_);
            commands_run_ += commands.size();
            command_done_.notify_all();
        }

        Clock::time_point deadline = std::min(chip_->NextDeadline(), transport_->NextDeadline());
        // The eventfd is always watched. The line is watched only for the events PrepareWait asks
        // for, and while input is held no read is asked for.
        pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {-1, 0, 0}};
        nfds_t count = 1;
        const short events = transport_->IsOpen() ? transport_->PrepareWait(!input_held_) : 0;
        if (events != 0) {
            fds[1].fd = transport_->Fd();
            fds[1].events = events;
            count = 2;
        }
        if (!waiting.empty() && !transport_->OutputFull()) {
            // The host has taken answers, or the chip's buffer has played down: the
            // message that waits goes at once; else it is looked at again shortly.
            now = Clock::now();
            const bool takes = chip_->TakesNow(waiting.front().data(), waiting.front().size(), now);
            deadline = std::min(deadline, takes ? now : now + std::chrono::milliseconds(20));
        }
        timespec timeout{};
        timespec* timeout_ptr = nullptr;
        // No deadline means an unbounded wait, unless the line still has bytes to write; then it
        // polls every 10 ms. Example: a deadline 1.5 s ahead gives tv_sec 1 and tv_nsec 500000000.
        if (deadline != Clock::time_point::max()) {
            now = Clock::now();
            const auto wait = deadline > now ? deadline - now : Clock::duration::zero();
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
            timeout.tv_nsec = static_cast<long>(ns % 1000000000);
            timeout_ptr = &timeout;
        } else if (transport_->IsOpen() && transport_->WantsWrite()) {
            timeout.tv_nsec = 10000000;
            timeout_ptr = &timeout;
        }
        const int ready = ::ppoll(fds, count, timeout_ptr, nullptr);
        // An error such as an interrupted wait just starts the next pass.
        if (ready < 0) continue;
        // Reading resets the counter, or the eventfd would stay readable and the loop would spin.
        if (fds[0].revents & POLLIN) {
            std::uint64_t value = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &value, sizeof value);
        }
        // While input is held, a hang-up report is not acted on; a short sleep keeps the loop from
        // spinning.
        if (count == 2 && input_held_ && (fds[1].revents & (POLLHUP | POLLERR))) {
            ::usleep(5000);  // no host has the port open; reading waits for the release
        } else if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            // A failed read closes the line and marks it hung up.
            if (!transport_->ReadAvailable(Clock::now())) {
                transport_->Close();
                std::lock_guard lock(command_mutex_);
                hung_up_ = true;
            } else if ((fds[1].revents & (POLLHUP | POLLERR)) && !(fds[1].revents & POLLIN)) {
                // No host has the port open: the master reports a hang-up until
                // one does. Look again shortly instead of spinning on it.
                ::usleep(5000);
            }
        }
    }
}

}  // namespace hostdeck::board
