// A COM port that exists only in the test: every write and read stays under way until
// the test completes it (with any byte count and error), so the serial thread can be
// driven through the completions a real driver gives (half-done failures, unplugs,
// refused read arms, writes still running at Stop).
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "link/serial_calls_win32.h"

namespace hostdeck::test {

class FakeSerialCalls final : public SerialCalls {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Set before the port opens.
    DWORD build_dcb_error = 0;
    DWORD set_state_error = 0;
    DWORD close_error = 0;
    std::deque<DWORD> read_arm_errors;  // one per ReadFile arm; 0 arms it
    // A write the port waits for at the end of a run completes whole when waited on.
    bool complete_write_when_waited = false;
    // What a cancelled write carried before the cancel.
    DWORD cancelled_write_carried = 0;

    // Every write handed to the port, in order.
    std::vector<Bytes> Writes() const {
        std::lock_guard lock(mutex_);
        std::vector<Bytes> all;
        for (const Op& op : writes_) all.push_back(op.bytes);
        return all;
    }
    // Waits (bounded) until count writes were handed to the port.
    bool WaitForWrites(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return writes_.size() >= count; });
    }
    // Ends the newest write: carried bytes went out, then error (0: success).
    void CompleteWrite(DWORD carried, DWORD error = 0) {
        std::lock_guard lock(mutex_);
        Finish(writes_.back(), carried, error);
    }
    // Ends the armed read with one byte, or with error.
    void CompleteRead(std::uint8_t byte, DWORD error = 0) {
        std::lock_guard lock(mutex_);
        if (error == 0) *read_cell_ = byte;
        Finish(read_, error == 0 ? 1 : 0, error);
    }
    bool WaitForReadArms(int count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return read_arms_ >= count; });
    }
    int WritesCancelled() const {
        std::lock_guard lock(mutex_);
        return writes_cancelled_;
    }
    int SetStateCalls() const {
        std::lock_guard lock(mutex_);
        return set_state_calls_;
    }

    HANDLE OpenPort(const char*, DWORD, DWORD) override { return kPort; }
    BOOL SetCommTimeouts(HANDLE, COMMTIMEOUTS*) override { return TRUE; }
    BOOL BuildCommDcb(const char*, DCB*) override { return Result(build_dcb_error); }
    BOOL SetCommState(HANDLE, DCB*) override {
        {
            std::lock_guard lock(mutex_);
            ++set_state_calls_;
        }
        return Result(set_state_error);
    }
    BOOL CloseHandle(HANDLE) override { return Result(close_error); }
    BOOL ClearCommError(HANDLE, DWORD* errors, COMSTAT* status) override {
        *errors = 0;
        *status = COMSTAT{};
        return TRUE;
    }

    BOOL WriteFile(HANDLE, const void* bytes, DWORD count, OVERLAPPED* overlapped) override {
        {
            std::lock_guard lock(mutex_);
            const auto* first = static_cast<const std::uint8_t*>(bytes);
            writes_.push_back({overlapped, Bytes(first, first + count)});
            Start(writes_.back());
        }
        return Result(ERROR_IO_PENDING);
    }
    BOOL ReadFile(HANDLE, void* buffer, DWORD, OVERLAPPED* overlapped) override {
        DWORD error = 0;
        {
            std::lock_guard lock(mutex_);
            if (!read_arm_errors.empty()) {
                error = read_arm_errors.front();
                read_arm_errors.pop_front();
            }
            if (error == 0) {
                ++read_arms_;
                read_ = {overlapped, {}};
                read_cell_ = static_cast<std::uint8_t*>(buffer);
                Start(read_);
            }
            changed_.notify_all();
        }
        return Result(error != 0 ? error : ERROR_IO_PENDING);
    }
    BOOL GetOverlappedResult(HANDLE, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) override {
        DWORD error = 0;
        {
            std::unique_lock lock(mutex_);
            Op& op = OpOf(overlapped);
            if (!op.done && !wait) {
                lock.unlock();
                return Result(ERROR_IO_INCOMPLETE);
            }
            changed_.wait(lock, [&] { return op.done; });
            *transferred = op.carried;
            error = op.error;
        }
        return Result(error);
    }
    DWORD WaitForCompletion(OVERLAPPED* overlapped, DWORD ms) override {
        {
            std::lock_guard lock(mutex_);
            Op& op = OpOf(overlapped);
            if (complete_write_when_waited && !op.done) Finish(op, static_cast<DWORD>(op.bytes.size()), 0);
        }
        return WaitForSingleObject(overlapped->hEvent, ms);
    }
    BOOL CancelIo(HANDLE) override {
        std::lock_guard lock(mutex_);
        if (!read_.done && read_.overlapped) Finish(read_, 0, ERROR_OPERATION_ABORTED);
        if (!writes_.empty() && !writes_.back().done) {
            ++writes_cancelled_;
            Finish(writes_.back(), cancelled_write_carried, ERROR_OPERATION_ABORTED);
        }
        return TRUE;
    }

private:
    struct Op {
        OVERLAPPED* overlapped = nullptr;
        Bytes bytes;
        bool done = false;
        DWORD carried = 0;
        DWORD error = 0;
    };
    // A handle value no real object has.
    static inline const HANDLE kPort = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7e57));

    // Sets the thread's last error as a Win32 call does: TRUE for 0.
    static BOOL Result(DWORD error) {
        if (error == 0) return TRUE;
        SetLastError(error);
        return FALSE;
    }
    void Start(Op& op) {
        ResetEvent(op.overlapped->hEvent);
        changed_.notify_all();
    }
    void Finish(Op& op, DWORD carried, DWORD error) {
        op.done = true;
        op.carried = carried;
        op.error = error;
        SetEvent(op.overlapped->hEvent);
        changed_.notify_all();
    }
    Op& OpOf(OVERLAPPED* overlapped) { return overlapped == read_.overlapped ? read_ : writes_.back(); }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Op> writes_;  // a deque keeps references to earlier writes valid
    Op read_;
    std::uint8_t* read_cell_ = nullptr;
    int read_arms_ = 0;
    int writes_cancelled_ = 0;
    int set_state_calls_ = 0;
};

}  // namespace hostdeck::test
