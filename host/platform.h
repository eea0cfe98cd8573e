// What the host needs from the operating system, behind one small interface: each system has
// one file that implements it (platform_posix.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string_view>

namespace marlun::platform {

/// The standard streams, by their usual numbers.
enum class Stream : int { Input = 0, Output = 1, Error = 2 };

/// Caps the process's memory at what the machine can give it: its physical memory, what is
/// available now and what the process's control groups (containers) still allow, so that growing
/// past it fails an allocation instead of getting the process killed. Done before anything is read.
void capMemory();

/// Makes a write to a pipe without a reader fail with an error instead of ending the process.
void ignoreBrokenPipe();

/// Installs handlers for the interrupt and termination signals: the first stores its number in
/// stop (the run then ends in order); a second ends the process at once. Signals that were
/// ignored when the process started stay ignored.
void installStopHandlers(std::atomic<int>& stop);

/// Ends the process as the signal `number` ends it by default.
[[noreturn]] void endBySignal(int number);

/// Reads the file at path from its start, handing each block read to onBlock in turn, so that
/// the whole text is never held at once; false when it cannot be opened for reading (a directory
/// cannot). A read error, or a stop signal, ends the reading early. What onBlock throws leaves
/// through it, with the file closed.
bool readFile(const char* path, const std::function<void(std::string_view)>& onBlock,
              const std::atomic<int>& stop);

/// Writes every byte, waiting while the stream cannot take more; 0, or the error that stopped it.
int writeAll(Stream stream, const char* data, std::size_t size);

/// Reads at most size bytes from standard input, waiting for some: the count, 0 at the end of
/// input, -1 on an error or once stop holds a signal.
long readSome(char* data, std::size_t size, const std::atomic<int>& stop);

/// Whether the stream is a terminal.
bool isTerminal(Stream stream);

/// The system's description of an error number.
const char* errorText(int error);

} // namespace marlun::platform
