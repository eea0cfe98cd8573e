// Stream buffers over the process's standard streams, on the platform interface: output that
// reports the first write error and input that a stop signal interrupts.
#pragma once

#include <atomic>
#include <memory>
#include <streambuf>

#include "host/platform.h"

namespace marlun {

/// Unbuffered: every write goes to the stream whole (the interpreter buffers its own output).
/// After the first error every write fails, and error() tells which it was.
class ConsoleOutput : public std::streambuf {
  public:
    explicit ConsoleOutput(platform::Stream target) : stream(target) {}
    /// The error that stopped writing, or 0.
    int error() const { return failure; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override { return failure == 0 ? 0 : -1; }

  private:
    platform::Stream stream;
    int failure = 0;
};

/// Standard input, read in blocks; the end of input once stop holds a signal.
class ConsoleInput : public std::streambuf {
  public:
    explicit ConsoleInput(const std::atomic<int>& stopSignal) : stop(stopSignal) {}

  protected:
    int_type underflow() override;

  private:
    static constexpr std::size_t kBlock = 4096;
    const std::atomic<int>& stop;
    std::unique_ptr<char[]> block; // on the heap, allocated at the first read
};

} // namespace marlun
