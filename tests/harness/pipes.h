// The program with its standard streams on pipes, closed or on /dev/null,
// in a process group of its own, ended whole when it is done.
#pragma once

#include "options.h"

#include <string>
#include <vector>

// held_open: the bytes, and the pipe's writer stays open until the program ends.
enum class In { bytes, held_open, closed, dev_null };
enum class Out { pipe, closed, broken_pipe };

struct Outcome {
	std::string out, err;
	int status;
	// From the end of the first line written to the end of the second: for
	// the program, the time it took to read the number and judge it.
	Clock::duration between_lines{};
	// The processor time the program took in all, its start included,
	// which a busy machine does not stretch; 0 where it had to be killed.
	Clock::duration cpu{};
};

// folder: the working folder the program is started in; command: what
// starts it in place of the runner's command. A command that cannot start
// throws, naming it and the reason.
Outcome run(const std::string& input, In in = In::bytes, Out out = Out::pipe,
            const std::vector<std::string>& args = {}, const char* folder = nullptr,
            const std::vector<std::string>& command = program_command);
