/*
 * Turns texts into speech with eSpeak NG on one worker thread. Submit queues a job under a ticket,
 * and Run takes jobs in order and calls Synthesise with mutex_ released. Run then files the result
 * under its ticket and calls ready_, and Take hands each result out once. Forget withdraws a
 * ticket whether it is queued, being spoken or done. Synthesise runs under a separate process-wide
 * lock, since eSpeak NG keeps one synthesiser and its settings per process, and it converts the
 * spoken mono sound to the job's rate.
 */
#include "board/sound/espeak_synthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>

#include "board/sound/pcm_convert.h"

namespace hostdeck::board {

namespace {

// 0x80-0x9F of Windows-1252; 0 where the code page leaves a hole.
constexpr char16_t kHigh1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes one to three bytes, enough for any code point below 0x10000, which covers the table's;
// for example 0xE9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr const char* kLanguages[] = {"en-us", "es", "fr", "de", "es-419"};
constexpr const char* kVariants[] = {"m1", "m3", "f1", "f2", "m2", "f5", "m4", "f3", "whisperf", "klatt"};

// eSpeak NG keeps one synthesiser per process.
std::mutex& EspeakMutex() {
    static std::mutex mutex;
    return mutex;
}

// Initialises once and caches the rate; a failure is cached as 0 too, so later jobs return at once
// instead of retrying.
int EspeakRate() {
    // Under EspeakMutex. 0: eSpeak NG could not start (no voice data).
    static int rate = -1;
    if (rate < 0) {
        rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate <= 0) rate = 0;
    }
    return rate;
}

// Synth callback: appends each chunk of samples to the vector that Synthesise passes to
// espeak_Synth as user_data.
int CollectSamples(short* samples, int count, espeak_EVENT* events) {
    if (samples && count > 0 && events && events->user_data) {
        auto* into = static_cast<std::vector<std::int16_t>*>(events->user_data);
        into->insert(into->end(), samples, samples + count);
    }
    return 0;  // go on
}

}  // namespace

std::string EspeakVoiceName(std::uint8_t language, std::uint8_t voice) {
    // An out-of-range index falls back to the first entry; language 1 with voice 2 gives "es+f1".
    std::string name = kLanguages[language < std::size(kLanguages) ? language : 0];
    name += '+';
    name += kVariants[voice < std::size(kVariants) ? voice : 0];
    return name;
}

std::string Windows1252ToUtf8(const std::uint8_t* text, std::size_t size) {
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < size && text[i] != 0; ++i) {
        const std::uint8_t c = text[i];
        std::uint32_t cp = c;
        // Holes in the table become a space; every other byte is its own code point.
        if (c >= 0x80 && c < 0xA0) cp = kHigh1252[c - 0x80] ? kHigh1252[c - 0x80] : ' ';
        AppendUtf8(out, cp);
    }
    return out;
}

SpeechResult EspeakSynthesizer::Synthesise(const SpeechJob& job) {
    SpeechResult result;
    std::vector<std::int16_t> samples;
    int rate = 0;
    {
        std::lock_guard lock(EspeakMutex());
        rate = EspeakRate();
        if (rate == 0) return result;
        espeak_SetSynthCallback(CollectSamples);
        // If the chosen voice is refused, the first language's plain voice is tried before giving
        // up with an empty, failed result.
        if (espeak_SetVoiceByName(EspeakVoiceName(job.language, job.voice).c_str()) != EE_OK &&
            espeak_SetVoiceByName(kLanguages[0]) != EE_OK) {
            return result;
        }
        // eSpeak NG speaks from 80 words a minute; slower rates stretch the gaps
        // between words instead (in units of 10 ms).
        const int wpm = std::max<int>(job.word_rate, espeakRATE_MINIMUM);
        // For word_rate 40 the gap is (1500 - 750) / 10 = 75, so 750 ms is added between words
        // while eSpeak NG speaks at its minimum rate.
        const int gap =
            job.word_rate < espeakRATE_MINIMUM ? (60000 / std::max<int>(job.word_rate, 1) - 60000 / wpm) / 10 : 0;
        espeak_SetParameter(espeakRATE, wpm, 0);
        espeak_SetParameter(espeakWORDGAP, gap, 0);
        // size + 1 passes the terminating zero as well; &samples is the user_data that
        // CollectSamples fills.
        const espeak_ERROR rc = espeak_Synth(job.text.c_str(), job.text.size() + 1, 0, POS_CHARACTER, 0,
                                             espeakCHARS_UTF8, nullptr, &samples);
        if (rc != EE_OK) return result;
        espeak_Synchronize();
    }
    PcmBlock spoken;
    spoken.rate = static_cast<std::uint32_t>(rate);
    spoken.channels = 1;
    spoken.samples = std::move(samples);
    // Silence still counts as success, as an empty block at the job's rate.
    result.pcm = spoken.samples.empty() ? PcmBlock{job.sample_rate, 1, {}} : ConvertPcm(spoken, job.sample_rate, 1);
    result.ok = true;
    return result;
}

EspeakSynthesizer::EspeakSynthesizer(std::function<void()> ready)
    : ready_(std::move(ready)), thread_([this] { Run(); }) {}

// Jobs still queued are abandoned; a job being spoken finishes before join returns.
EspeakSynthesizer::~EspeakSynthesizer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Tickets start at 1, so working_ == 0 means no job is being spoken.
std::uint64_t EspeakSynthesizer::Submit(SpeechJob job) {
    std::uint64_t ticket;
    {
        std::lock_guard lock(mutex_);
        ticket = next_ticket_++;
        jobs_.emplace_back(ticket, std::move(job));
    }
    wake_.notify_all();
    return ticket;
}

std::optional<SpeechResult> EspeakSynthesizer::Take(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    auto it = results_.find(ticket);
    if (it == results_.end()) return std::nullopt;
    SpeechResult result = std::move(it->second);
    results_.erase(it);
    return result;
}

void EspeakSynthesizer::Forget(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    results_.erase(ticket);
    const auto queued = std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& j) { return j.first == ticket; });
    if (queued != jobs_.end()) {
        jobs_.erase(queued);
    } else if (ticket == working_) {
        forgotten_.insert(ticket);
    }
}

void EspeakSynthesizer::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        auto [ticket, job] = std::move(jobs_.front());
        jobs_.pop_front();
        working_ = ticket;
        // Unlocked while speaking so Submit, Take and Forget are not held up by synthesis.
        lock.unlock();
        SpeechResult result = Synthesise(job);
        lock.lock();
        working_ = 0;
        if (forgotten_.erase(ticket) != 0) continue;
        results_.emplace(ticket, std::move(result));
        // ready_ runs unlocked, so it may call Take without deadlock.
        lock.unlock();
        if (ready_) ready_();
        lock.lock();
    }
}

}  // namespace hostdeck::board
