// The processes that a case starts, and their end.
#include "processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

void become_subreaper()
{
	prctl(PR_SET_CHILD_SUBREAPER, 1);
}

StartReport::StartReport()
{
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0)
		throw std::runtime_error(strerror(errno));
	reader = fds[0];
	writer = fds[1];
}

StartReport::~StartReport()
{
	if (reader >= 0)
		close(reader);
	if (writer >= 0)
		close(writer);
}

std::string StartReport::reason()
{
	// read comes to its end only when no writer is left. The child's copy closes itself at a
	// successful exec, the runner's must be closed here. The -1 keeps the destructor from closing
	// that number again, when it may belong to another file.
	close(writer);
	writer = -1;
	std::string why;
	char buf[512];
	ssize_t n;
	while ((n = read(reader, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
		if (n > 0)
			why.append(buf, size_t(n));
	return why;
}

void exec_command(const std::vector<std::string>& command, int report,
                  const std::vector<int>& ignored, const std::vector<int>& blocked)
{
	// An ignored signal stays ignored across exec, and the runner ignores SIGPIPE. The program
	// would inherit that. The signals whose action cannot be changed just make the call fail.
	for (int sig = 1; sig < NSIG; sig++)
		signal(sig, SIG_DFL);
	for (int sig : ignored)
		signal(sig, SIG_IGN);
	sigset_t mask;
	sigemptyset(&mask);
	for (int sig : blocked)
		sigaddset(&mask, sig);
	// The mask also survives exec, so it is replaced whole, not added to.
	sigprocmask(SIG_SETMASK, &mask, nullptr);
	struct rlimit no_core = { 0, 0 };
	setrlimit(RLIMIT_CORE, &no_core);

	std::vector<std::string> all = command;
	std::vector<char*> argv;
	for (auto& a : all)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	execvp(argv[0], argv.data());
	const std::string why = "cannot start \"" + all[0] + "\": " + strerror(errno);
	(void)!write(report, why.data(), why.size());
	// _exit, since exit would flush the stdio buffers copied from the runner at the fork, and its
	// output would appear twice.
	_exit(127);
}

int wait_until(pid_t pid, Clock::time_point deadline, rusage* used)
{
	for (;;) {
		int status;
		// The child is looked at before the clock, so a deadline already past still gets one look.
		// -2 means that there is no such child to wait for, for example because its end was taken
		// in before.
		pid_t r = wait4(pid, &status, WNOHANG | WUNTRACED, used);
		if (r == pid)
			return status;
		if (r < 0 && errno != EINTR)
			return -2;
		if (Clock::now() >= deadline)
			return -1;
		std::this_thread::sleep_for(5ms);
	}
}

int finish(pid_t pid, Clock::time_point deadline, rusage* used)
{
	int status = wait_until(pid, deadline, used);
	// A stop comes back as a status, so a stopped child is not killed here; run calls end_group
	// afterwards, which does it.
	if (status == -1) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	return status;
}

std::string from_proc(pid_t process, const char* what)
{
	std::string all;
	const std::string path = "/proc/" + std::to_string(process) + "/" + what;
	const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return all;
	char buf[4096];
	ssize_t n;
	while ((n = read(fd, buf, sizeof buf)) > 0)
		all.append(buf, size_t(n));
	close(fd);
	return all;
}

Stat stat_of(pid_t process)
{
	const std::string stat = from_proc(process, "stat");
	// The name stands in parentheses and may itself hold spaces and parentheses, so the fields are
	// counted from the last one: "12 (a) b) S 1 12 12" gives state S, group 12 and session 12.
	const size_t name_end = stat.rfind(')');
	Stat s;
	// The parent comes between the state and the group.
	pid_t parent;
	if (name_end != std::string::npos)
		std::istringstream(stat.substr(name_end + 1)) >> s.state >> parent >> s.group >>
		        s.session;
	return s;
}

bool gone(pid_t process)
{
	const char state = stat_of(process).state;
	return state == 0 || state == 'Z';
}

std::vector<pid_t> processes()
{
	std::vector<pid_t> found;
	std::error_code ignored;
	for (const auto& process : std::filesystem::directory_iterator("/proc", ignored)) {
		const std::string id = process.path().filename();
		if (id.find_first_not_of("0123456789") == std::string::npos)
			found.push_back(std::stoi(id));
	}
	return found;
}

// The member pointer picks the field to compare, the group or the session. waitpid(-1) below takes
// in any child of the runner, so a caller that wants a child's status must have fetched it before.
static void end_all(pid_t Stat::*in, pid_t id)
{
	const auto deadline = Clock::now() + 10s;
	for (;;) {
		bool left = false;
		for (pid_t process : processes()) {
			const Stat s = stat_of(process);
			if (process == getpid() || s.*in != id || s.state == 'Z')
				continue;
			std::error_code ignored;
			const auto exe = std::filesystem::read_symlink(
			        "/proc/" + std::to_string(process) + "/exe", ignored);
			// Where the link cannot be read, the name is empty and the process is not spared.
			if (exe.filename().string().rfind("wine", 0) == 0)
				continue;
			kill(process, SIGKILL);
			left = true;
		}
		while (waitpid(-1, nullptr, WNOHANG) > 0)
			;
		// A pass that killed something is followed by another, which also finds processes started
		// during the scan. Only a pass with nothing to kill, or the ten seconds running out, ends
		// the loop.
		if (!left || Clock::now() >= deadline)
			return;
		std::this_thread::sleep_for(5ms);
	}
}

void end_group(pid_t group)
{
	end_all(&Stat::group, group);
}

void end_session(pid_t session)
{
	end_all(&Stat::session, session);
}
