// The test runner: every case starts the built program as a child process,
// feeds it bytes through a pipe or a pseudo-terminal, and compares what it
// writes with the bytes written down in the case.
//
// Usage: prime_test [gtest flags] [--preload NAME=LIBRARY[:LIBRARY...]]
//                   [--windows | --run-command | --launcher] COMMAND...
// COMMAND starts the program: the path of the Linux build, wine and the path
// of the Windows build, sh, build.sh and run, or the path of the Linux
// package's launcher. --preload gives the environment entry that makes the
// Linux program load the library that sends it signals at exact points, the
// libraries' paths as they are and apart by colons (LD_PRELOAD=..., or
// QEMU_SET_ENV=LD_PRELOAD=... under qemu-user); without it those cases are
// skipped. --windows expects the Windows build's CRLF line
// ends and its console in place of the terminal layer; --run-command and
// --launcher run the launcher's cases on the README's run command or on the
// launcher. A filter that chooses no case, or a pattern of it that matches
// none, fails the run.

#include "options.h"
#include "processes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
	testing::InitGoogleTest(&argc, argv);
	// The pipes made for each run must not land on a standard descriptor
	// that the runner itself was started without.
	while (open("/dev/null", O_RDWR) <= 2)
		;
	int first = 1;
	if (first + 1 < argc && std::string(argv[first]) == "--preload") {
		set_preload(argv[first + 1]);
		first += 2;
	}
	if (first < argc && std::string(argv[first]) == "--windows") {
		windows = true;
		newline = "\r\n";
		first++;
	} else if (first < argc && std::string(argv[first]) == "--run-command") {
		run_command = true;
		first++;
	} else if (first < argc && std::string(argv[first]) == "--launcher") {
		launcher = true;
		first++;
	}
	program_command.assign(argv + first, argv + argc);
	if (GTEST_FLAG_GET(list_tests))
		return RUN_ALL_TESTS();
	if (program_command.empty()) {
		fprintf(stderr,
		        "usage: %s [gtest flags] [--preload NAME=LIBRARY[:LIBRARY...]] "
		        "[--windows | --run-command | --launcher] COMMAND...\n",
		        argv[0]);
		return 2;
	}
	if (const std::string none = patterns_matching_nothing(); !none.empty()) {
		fprintf(stderr, "%s: these patterns of the filter match no case: %s\n", argv[0],
		        none.c_str());
		remove_links();
		return 1;
	}
	set_patience(run_command);
	// A program that stops reading must not end the test runner.
	signal(SIGPIPE, SIG_IGN);
	become_subreaper();
	const int failed = run_chosen_cases(argv[0]);
	remove_links();
	return failed;
}
