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
// launcher. The options come in any order; --help shows them. A filter that
// chooses no case, or a pattern of it that matches none, fails the run.

#include "options.h"
#include "processes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <cstdio>
#include <stdexcept>
#include <string>

static void usage(const char* runner)
{
	fprintf(stderr,
	        "usage: %s [gtest flags] [--preload NAME=LIBRARY[:LIBRARY...]] "
	        "[--windows | --run-command | --launcher] COMMAND...\n",
	        runner);
}

int main(int argc, char** argv)
{
	bool help = false;
	for (int i = 1; i < argc; i++)
		help = help || std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h";
	init_google_test(&argc, argv);
	if (help) {
		printf("\nThe runner's own options, in any order, before COMMAND:\n"
		       "  --preload NAME=LIBRARY[:LIBRARY...]  the environment entry that "
		       "preloads\n"
		       "      the library that sends signals at points of the wait\n"
		       "  --windows      COMMAND runs the Windows build (CRLF, the console's "
		       "wait)\n"
		       "  --run-command  COMMAND is sh build.sh run: the launcher's cases run on "
		       "it\n"
		       "  --launcher     COMMAND is the Linux package's uruchom\n");
		usage(argv[0]);
		return 0;
	}
	// The pipes made for each run must not land on a standard descriptor
	// that the runner itself was started without.
	while (open("/dev/null", O_RDWR) <= 2)
		;
	int first = 1;
	for (; first < argc; first++) {
		const std::string option = argv[first];
		if (option == "--preload" && first + 1 < argc) {
			try {
				set_preload(argv[++first]);
			} catch (const std::exception& e) {
				fprintf(stderr, "%s: --preload: %s\n", argv[0], e.what());
				remove_links();
				return 2;
			}
		} else if (option == "--windows") {
			windows = true;
			newline = "\r\n";
		} else if (option == "--run-command") {
			run_command = true;
		} else if (option == "--launcher") {
			launcher = true;
		} else {
			break;
		}
	}
	program_command.assign(argv + first, argv + argc);
	if (GTEST_FLAG_GET(list_tests)) {
		const int listed = RUN_ALL_TESTS();
		remove_links();
		return listed;
	}
	if (program_command.empty()) {
		usage(argv[0]);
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
