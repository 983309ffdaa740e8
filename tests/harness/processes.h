// The processes that a case starts: the start of a command in a child,
// which tells its parent why it could not start; the waits for a child;
// what /proc says of a process; and the end of all that a case left running.
#pragma once

#include "options.h"

#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

// The processes that a case started, and that outlive their parents, are
// the runner's to take in and to end, and ctest's to end with the runner.
void become_subreaper();

// A pipe, closed on exec, on which a child says why it could not start its
// command: made before the fork, the child keeps the writer, the parent
// the reader.
struct StartReport {
	StartReport();
	~StartReport();
	// In the parent, once the child has forked: why the command did not
	// start, or "" once it has.
	std::string reason();
	int reader = -1, writer = -1;
};

// In the child, just before the program starts: the test runner's own signal
// settings must not leak into it, and a signal's core dump has no place here.
// The signals to ignore or block are handed over as nohup or a shell hands
// them. Where the command cannot start, the reason goes to report.
[[noreturn]] void exec_command(const std::vector<std::string>& command, int report,
                               const std::vector<int>& ignored = {},
                               const std::vector<int>& blocked = {});

// Waits for a child until the deadline: its wait status, or -1 if it has not
// changed by then. Stops count as changes. Where it has ended, used is what
// it used, its processor time among it.
int wait_until(pid_t pid, Clock::time_point deadline, rusage* used = nullptr);
// The same, and a child still running at the deadline is killed.
int finish(pid_t pid, Clock::time_point deadline, rusage* used = nullptr);

// Of /proc/PID/stat, the fields after the command's name: the state, 0 once
// the process is gone, the process group and the session.
struct Stat {
	char state = 0;
	pid_t group = 0, session = 0;
};
Stat stat_of(pid_t process);
// The process has ended: it is gone, or a zombie not yet taken in.
bool gone(pid_t process);
// /proc/PID/WHAT, whole, or what could be read of it before the process went.
std::string from_proc(pid_t process, const char* what);
std::vector<pid_t> processes();

// Kills every process left in the process group or the session given, and
// waits until none is left, taking in the ends of those that the runner, as
// their subreaper, has inherited. Wine's own are spared: its server and the
// services that the next Windows program shares, ended with the prefix's
// server once the tests are done.
void end_group(pid_t group);
void end_session(pid_t session);
