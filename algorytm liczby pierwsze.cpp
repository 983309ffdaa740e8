// Asks for an integer, tells by trial division whether it is prime, and waits for a key.
#include <csignal>
#include <iostream>

#ifdef _WIN32
#include <cstdlib>

static void wait_for_key()
{
	(void)std::system("pause>nul");
}
#else
// The terminal layer that stands in for the Windows interpreter's silent pause.
#include <cerrno>
#include <iterator>
#include <termios.h>
#include <unistd.h>

static const int end_signals[] = { SIGHUP, SIGINT, SIGQUIT, SIGTERM };
static struct termios saved;

// The action was reset to the default on entry, so the signal raised here ends
// the program as the sender meant, once the terminal is as it was found.
static void restore_and_end(int sig)
{
	(void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
	(void)raise(sig);
}

// Waits for one key without showing it, and only where someone can press one.
// Every key ends the wait, Ctrl+C and the other signal keys too; a key typed
// before the wait began does not. The saved settings come back on every way
// out, flushing the rest of a key that sends more than one byte.
static void wait_for_key()
{
	if (tcgetattr(STDIN_FILENO, &saved) != 0)
		return;

	struct sigaction action = {}, previous[std::size(end_signals)];
	action.sa_handler = restore_and_end;
	action.sa_flags = int(SA_RESETHAND);
	sigemptyset(&action.sa_mask);
	for (int sig : end_signals)
		sigaddset(&action.sa_mask, sig);
	for (size_t i = 0; i < std::size(end_signals); i++) {
		sigaction(end_signals[i], nullptr, &previous[i]);
		if (previous[i].sa_handler != SIG_IGN) // as under nohup
			sigaction(end_signals[i], &action, nullptr);
	}

	struct termios raw = saved;
	raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ISIG);
	raw.c_iflag &= ~(tcflag_t)IXON;
	raw.c_cc[VMIN] = 1;
	raw.c_cc[VTIME] = 0;
	if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0) {
		char key;
		while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR)
			;
		(void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
	}

	for (size_t i = 0; i < std::size(end_signals); i++)
		sigaction(end_signals[i], &previous[i], nullptr);
}
#endif /* _WIN32 */

int main()
{
	int divisors = 0;

#ifdef SIGPIPE
	// A reader that has gone away must not change the exit status.
	std::signal(SIGPIPE, SIG_IGN);
#endif

	// The texts are Windows-1250 bytes: \xEA is e-ogonek, \xB3 l-stroke and
	// \xB9 a-ogonek, written as they are whatever the console's code page.
	std::cout << "podaj liczb\xEA ca\xB3kowit\xB9" << std::endl;

	// Input that ends before anything but white space stores no number.
	int number = 0;
	std::cin >> number;

	// Every trial divisor up to half the number is tried, with no stop at the
	// first divisor or at the square root: the count covers the whole range,
	// and a prime takes as long as its even neighbour.
	for (int divisor = 2; divisor <= number / 2; divisor++)
		if (number % divisor == 0)
			divisors++;

	// Below 2 the range is empty, yet such numbers are not prime.
	std::cout << number
	          << (number >= 2 && divisors == 0 ? "jest liczb\xB9 pierwsz\xB9"
	                                           : "nie jest liczb\xB9 pierwsz\xB9")
	          << std::endl;

	wait_for_key();
	return 0;
}
