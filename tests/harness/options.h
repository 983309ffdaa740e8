// The test runner's options: what starts the program and how its lines end,
// which leg's cases run, the library that the program is made to preload,
// how long each kind of wait may last, and the checks that the filter that
// chooses the cases chooses some, and some with each of its patterns.
#pragma once

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What starts the program, and how its lines end.
extern std::vector<std::string> program_command;
extern bool windows;
extern std::string newline;
// The launcher's cases run on the README's run command or on the package's
// launcher.
extern bool run_command, launcher;

// The environment entry that preloads the library that sends the program
// signals at a point of its wait (signal_at.cpp), or "".
extern std::string preload;
// The temporary folder: TMPDIR, else /tmp. For a path that must hold no
// space nor colon, /tmp where TMPDIR has either.
std::string temporary_folder(bool plain = false);

// Sets it from NAME=LIBRARY[:LIBRARY...], the libraries' paths as they are;
// the links it makes for them go with remove_links(). Throws, naming it as
// given, where a library is not there.
void set_preload(const std::string& given);
void remove_links();

// The program runs on this machine's own processor, not under Wine nor an
// emulator.
bool native();

// The program's processor time is not its count's alone, or cannot be
// read: Wine's program is not the runner's child, and Node's compilers
// work in threads of the process.
bool timed_by_the_wall();

// How long each kind of wait may last: the program's reaction to a line, a
// key or a signal, milliseconds natively; its slowest count, a second
// natively and more with the sanitizers; and the time to its prompt, which
// for the run command includes the build. Each wait also ends as soon as
// what it awaits can no longer come.
struct Patience {
	Clock::duration reaction = 4s, count = 60s, prompt = 4s;
};
extern Patience patience;

// Under an emulator, Wine or valgrind, the reaction and the count take ten
// times as long; builds_first is the run command.
void set_patience(bool builds_first);

// The patterns of GoogleTest's filter, those that choose cases and those
// that leave them out, that match no case, as "NoSuch*, -Old.*", or "".
std::string patterns_matching_nothing();

// GoogleTest's InitGoogleTest, which also, where TEST_RESULTS names a
// folder, has the run's report written there as XML, in a file named after
// the CTest entry (TEST_ENTRY, for an entry that runs many cases) or else
// the runner, and the runner's process: the test command counts the cases
// from these. Neither the program nor a runner started by a case writes one.
void init_google_test(int* argc, char** argv);

// Runs the cases that the filter chooses, as RUN_ALL_TESTS does, and fails,
// naming the filter, where it chooses none, whatever its form ("-*"). In an
// entry that runs many cases, names each that failed with the command that
// runs it alone (TEST_LEG is the preset).
int run_chosen_cases(const char* runner);
