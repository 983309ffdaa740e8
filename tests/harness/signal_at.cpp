// Preloaded into the program by the test runner: sends the program signals
// at an exact point of its wait for a key, once, and leaves a mark that it
// did, so that a case where it never ran fails instead of passing unseen.
//
// SIGNAL_AT names the point, the time the program reaches it if not the
// first, and the numbers of the signals, sent in that order, as "taken 22",
// "taken 22 20" or "sleeping#2 20", the second time the wait sleeps; or, in
// place of the signals, "hold": the program is held there until another
// process group has the terminal's foreground, a second at most, as when
// a shell takes the terminal back while the program is still busy with a
// signal. The points:
//   taken         right after the call that makes the terminal raw returns,
//   sleeping      right before the wait sleeps for a key,
//   woken         right after a signal has broken that sleep,
//   giving-back   right before the wait looks whether the terminal is still
//                 its own to give back, while it is raw,
//   given-back    right after the call that gives the terminal back returns,
//   found-action  right after a call that sets a signal's action back to the
//                 default returns.
// SIGNAL_MARK is the file that the mark, SIGNAL_AT's value, is written to.
// Only the program acts on them, not the launcher's shell or its tools.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace {

template <class F> F* next(const char* name)
{
	return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

void at(const char* point)
{
	static long reached;
	const char* wanted = getenv("SIGNAL_AT");
	const size_t length = strlen(point);
	if (!wanted || strncmp(wanted, point, length) != 0 ||
	    strcmp(program_invocation_short_name, "algorytm liczby pierwsze") != 0)
		return;
	char* next = const_cast<char*>(wanted + length);
	const long reach = *next == '#' ? strtol(next + 1, &next, 10) : 1;
	if (*next != ' ' || ++reached != reach)
		return;
	const int saved_errno = errno;
	// The mark comes first: a stop that the program lets in at once holds it
	// inside kill until it is continued.
	if (const char* mark = getenv("SIGNAL_MARK")) {
		const int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		(void)!write(fd, wanted, strlen(wanted));
		close(fd);
	}
	static auto* const foreground = ::next<pid_t(int)>("tcgetpgrp");
	if (strcmp(next, " hold") == 0)
		for (int ms = 0; ms < 1000 && foreground(STDIN_FILENO) == getpgrp(); ms++)
			usleep(1000);
	// As from another process: to the process, not to its thread.
	while (const long sig = strtol(next, &next, 10))
		kill(getpid(), int(sig));
	errno = saved_errno;
}

} // namespace

extern "C" int tcsetattr(int fd, int actions, const termios* settings)
{
	static auto* const real = next<int(int, int, const termios*)>("tcsetattr");
	const int result = real(fd, actions, settings);
	if (result == 0)
		at(settings->c_lflag & ICANON ? "given-back" : "taken");
	return result;
}

extern "C" int pselect(int n, fd_set* in, fd_set* out, fd_set* errors, const timespec* timeout,
                       const sigset_t* mask)
{
	static auto* const real =
	        next<int(int, fd_set*, fd_set*, fd_set*, const timespec*, const sigset_t*)>(
	                "pselect");
	at("sleeping");
	const int result = real(n, in, out, errors, timeout, mask);
	if (result < 0 && errno == EINTR)
		at("woken");
	return result;
}

extern "C" int sigaction(int sig, const struct sigaction* action, struct sigaction* old)
{
	static auto* const real =
	        next<int(int, const struct sigaction*, struct sigaction*)>("sigaction");
	const int result = real(sig, action, old);
	if (result == 0 && action && action->sa_handler == SIG_DFL)
		at("found-action");
	return result;
}

extern "C" pid_t tcgetpgrp(int fd)
{
	static auto* const real = next<pid_t(int)>("tcgetpgrp");
	termios now;
	if (tcgetattr(fd, &now) == 0 && !(now.c_lflag & ICANON))
		at("giving-back");
	return real(fd);
}
