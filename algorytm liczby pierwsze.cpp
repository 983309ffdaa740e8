// Asks for an integer, tells by trial division whether it is prime, and waits for a key.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <iostream>

// Every trial divisor from 2 to half the number is tried, with no stop at the
// first divisor or at the square root: the count covers the whole range, and
// a prime takes as long as its even neighbour.
//
// Up to the square root each trial divisor divides the number. Past it, each
// remainder follows from the last in integers: number = q d + r with
// 0 <= r < d gives number = q (d + 1) + (r - q), and where r - q is below 0,
// q drops by one and r gains d + 1. Past the square root q < d, so r - q lies
// between -d and d, and one correction brings it into 0 <= r < d + 1; no
// value leaves the range of an int. The range is cut into runs, each begun by
// one division and stepped side by side with the others in the vector unit;
// the few divisors left over after the last whole run are divided.
#ifdef __wasm__
// WebAssembly keeps the runs in the function's locals, four ints to a lane
// with its vectors and one without: its compiler keeps arrays in memory.
// Its engines compile a function plainly first, and at full speed only for
// the calls after it has run a while: the steps are taken in slices, a call
// each, through a pointer that no optimizer sees through, so that none puts
// the slice back inline.
#ifdef __wasm_simd128__
typedef int lane __attribute__((vector_size(16)));
#else
typedef int lane;
#endif
constexpr int per_lane = sizeof(lane) / sizeof(int);

// All ones where the comparison holds, else none, as a vector's gives it.
static lane all_ones(lane holds)
{
	return per_lane == 1 ? -holds : holds;
}

template <int runs> static void step_slice(lane* d, lane* q, lane* r, lane* found, int steps)
{
	constexpr int lanes = runs / per_lane;
	lane dv[lanes], qv[lanes], rv[lanes], fv[lanes];
	for (int v = 0; v < lanes; v++) {
		dv[v] = d[v];
		qv[v] = q[v];
		rv[v] = r[v];
		fv[v] = found[v];
	}
	for (int step = 0; step < steps; step++)
		for (int v = 0; v < lanes; v++) {
			fv[v] -= all_ones(rv[v] == 0);
			dv[v] += 1;
			rv[v] -= qv[v];
			const lane below = all_ones(rv[v] < 0);
			qv[v] += below;
			rv[v] += dv[v] & below;
		}
	for (int v = 0; v < lanes; v++) {
		d[v] = dv[v];
		q[v] = qv[v];
		r[v] = rv[v];
		found[v] = fv[v];
	}
}

template <int runs> static int stepped_divisors(int number, int divisor, int steps)
{
	int start[3][runs];
	for (int k = 0; k < runs; k++) {
		start[0][k] = divisor + k * steps;
		start[1][k] = number / start[0][k];
		start[2][k] = number % start[0][k];
	}
	lane d[runs / per_lane], q[runs / per_lane], r[runs / per_lane],
	        found[runs / per_lane] = {};
	std::memcpy(d, start[0], sizeof d);
	std::memcpy(q, start[1], sizeof q);
	std::memcpy(r, start[2], sizeof r);
	void (*volatile slice)(lane*, lane*, lane*, lane*, int) = step_slice<runs>;
	const int slice_steps = 65536;
	for (int done = 0; done < steps; done += slice_steps)
		slice(d, q, r, found, std::min(slice_steps, steps - done));
	int counted[runs];
	std::memcpy(counted, found, sizeof found);
	int divisors = 0;
	for (int k = 0; k < runs; k++)
		divisors += counted[k];
	return divisors;
}
#else
template <int runs> static int stepped_divisors(int number, int divisor, int steps)
{
	int d[runs], q[runs], r[runs], found[runs];
	for (int k = 0; k < runs; k++) {
		d[k] = divisor + k * steps;
		q[k] = number / d[k];
		r[k] = number % d[k];
		found[k] = 0;
	}
	for (int step = 0; step < steps; step++)
		for (int k = 0; k < runs; k++) {
			found[k] += r[k] == 0;
			d[k]++;
			r[k] -= q[k];
			const int below = -int(r[k] < 0); // all ones, or none
			q[k] += below;
			r[k] += d[k] & below;
		}
	int divisors = 0;
	for (int k = 0; k < runs; k++)
		divisors += found[k];
	return divisors;
}
#endif

template <int runs> static int trial_divisions(int number)
{
	int divisors = 0;
	int divisor = 2;
	for (; divisor <= number / divisor; divisor++)
		if (number % divisor == 0)
			divisors++;

	const int last = number / 2;
	const int steps = (last - divisor + 1) / runs;
	if (steps > 0) {
		divisors += stepped_divisors<runs>(number, divisor, steps);
		divisor += runs * steps;
	}
	for (; divisor <= last; divisor++)
		if (number % divisor == 0)
			divisors++;
	return divisors;
}

// How many runs go side by side was measured on each path: 64 in AVX-512's
// registers, 32 in AVX2's, and 24 at the baseline, SSE2 with 8 registers on
// 32-bit x86 or 16 on 64-bit, and NEON. With 16 or fewer, GCC unrolls the
// loop over the runs completely before it can vectorize it, and at some
// counts leaves it scalar. In WebAssembly, 12: three vectors, in Chromium's,
// Firefox's and WebKit's engines alike; without its vectors, 2.
#ifdef __wasm_simd128__
constexpr int baseline_runs = 12;
#elif defined(__wasm__)
constexpr int baseline_runs = 2;
#else
constexpr int baseline_runs = 24;
#endif

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__i386__) || defined(__x86_64__))
// The same loop, compiled again for the wider vector units of later x86
// processors. The compiler's query picks, once a run, the widest that the
// processor has and the system saves the registers of, so that one program
// runs on every x86 processor at its full width.
[[gnu::target("avx512f"), gnu::flatten]] static int trial_divisions_avx512(int number)
{
	return trial_divisions<64>(number);
}

[[gnu::target("avx2"), gnu::flatten]] static int trial_divisions_avx2(int number)
{
	return trial_divisions<32>(number);
}

static int count_divisors(int number)
{
	if (__builtin_cpu_supports("avx512f"))
		return trial_divisions_avx512(number);
	if (__builtin_cpu_supports("avx2"))
		return trial_divisions_avx2(number);
	return trial_divisions<baseline_runs>(number);
}
#else
static int count_divisors(int number)
{
	return trial_divisions<baseline_runs>(number);
}
#endif

#if defined(__EMSCRIPTEN__)
// The page's console waits for a key and shows nothing; meanwhile the
// program sleeps and gives the engine back to the page.
extern "C" void console_wait_for_key();

static void wait_for_key()
{
	console_wait_for_key();
}
#elif defined(_WIN32)
#include <cstdlib>

static void wait_for_key()
{
	(void)std::system("pause>nul");
}
#else
// The terminal layer that stands in for the Windows interpreter's silent pause.
// It changes the terminal only while the program's group is the terminal's
// foreground group, or while the terminal is not the program's controlling
// terminal, where no job control applies; it holds it in raw mode only while
// the program waits for a key, and gives back what it took, under the same
// rule, on every way out and before any signal from outside acts: one that
// ends the program, one that stops it, and the continue after a stop.
#include <cerrno>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

// Every signal from outside that can be caught and would end or stop the
// program, and the continue after a stop; the real-time signals join them.
// Those that report a fault of the program itself are left alone.
static const int passed_on[] = {
	SIGHUP,    SIGINT,    SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
	SIGUSR2,   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
#ifdef SIGPWR
	SIGPWR,
#endif
#ifdef SIGIO
	SIGIO,
#endif
#ifdef SIGSTKFLT
	SIGSTKFLT,
#endif
	SIGTSTP,   SIGTTIN,   SIGTTOU, SIGCONT,
};

static sigset_t ours, found_mask;
static struct sigaction found[NSIG];
static volatile sig_atomic_t caught[NSIG];
static struct termios saved, raw;
static bool held; // the terminal is in raw mode, set by the wait

// A continue drops the stops noted before it, as the system drops those not
// yet delivered: one continue after any number of stops goes on.
static void note(int sig)
{
	caught[sig] = 1;
	if (sig == SIGCONT)
		caught[SIGTSTP] = caught[SIGTTIN] = caught[SIGTTOU] = 0;
}

// The lowest signal noted and not yet passed on, or 0.
static int next_caught()
{
	for (int sig = 1; sig < NSIG; sig++)
		if (caught[sig])
			return sig;
	return 0;
}

// The signals are blocked except while the wait sleeps in pselect, takes the
// terminal or passes a signal on, so each is noted there and acted on in the
// open, never inside a handler. One ignored when the program started stays
// ignored, as under nohup, but for the continue, which is caught all the
// same so that the wait takes the terminal again: a continue continues
// whatever its action.
static void catch_signals()
{
	sigemptyset(&ours);
	for (int sig : passed_on)
		sigaddset(&ours, sig);
#ifdef SIGRTMIN
	for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
		sigaddset(&ours, sig);
#endif
	sigprocmask(SIG_BLOCK, &ours, &found_mask);

	struct sigaction noting = {};
	noting.sa_handler = note;
	sigemptyset(&noting.sa_mask);
	for (int sig = 1; sig < NSIG; sig++)
		if (sigismember(&ours, sig) == 1 && sigaction(sig, nullptr, &found[sig]) == 0 &&
		    (found[sig].sa_handler != SIG_IGN || sig == SIGCONT))
			sigaction(sig, &noting, nullptr);
}

// Runs f with the signal mask as the program found it: the signals let in
// meanwhile are noted, to be passed on next.
template <class F> static void mask_open(F f)
{
	sigset_t closed;
	sigprocmask(SIG_SETMASK, &found_mask, &closed);
	f();
	sigprocmask(SIG_SETMASK, &closed, nullptr);
}

// Another group holds the terminal's foreground. False too where the
// terminal is not the program's controlling terminal.
static bool in_background()
{
	const pid_t group = tcgetpgrp(STDIN_FILENO);
	return group >= 0 && group != getpgrp();
}

// No line editing, echo, signal keys or flow control: every key is a byte
// that ends the wait. TCSAFLUSH drops the keys typed before the wait began,
// or while the program was stopped. From the background the change is not
// made: the system sends SIGTTOU instead, which is noted, and passed on like
// one from outside, so that it stops the program until it is continued. A
// signal that comes once the change is made is only noted too, and the wait
// gives the terminal back before it acts. Where SIGTTOU was ignored or
// blocked when the program started, nothing stops it and the change would be
// made, so it is not tried until the program is in the foreground again.
// False once the terminal cannot be set.
static bool take_terminal()
{
	if (held)
		return true;
	if (in_background() &&
	    (found[SIGTTOU].sa_handler == SIG_IGN || sigismember(&found_mask, SIGTTOU) == 1))
		return true;
	bool interrupted = false;
	mask_open([&] {
		held = tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
		interrupted = !held && errno == EINTR;
	});
	return held || interrupted;
}

// True once a key has been read, or the terminal can no longer be read;
// false when a signal came first, or while the terminal is not held. Then
// the wait takes no key, and looks for the foreground again after a while,
// as a shell may hand it over without a continue.
static bool key_pressed()
{
	if (next_caught())
		return false;
	fd_set keys;
	FD_ZERO(&keys);
	if (held)
		FD_SET(STDIN_FILENO, &keys);
	const timespec a_while = { 0, 100 * 1000 * 1000 };
	const int ready = pselect(STDIN_FILENO + 1, &keys, nullptr, nullptr,
	                          held ? nullptr : &a_while, &found_mask);
	if (ready <= 0)
		return ready < 0 && errno != EINTR;
	char key;
	return read(STDIN_FILENO, &key, 1) >= 0 || errno != EINTR;
}

// The saved settings come back, flushing the rest of a key that sends more
// than one byte, but never over the settings of a foreground job that is not
// this one.
static void give_back()
{
	if (held && !in_background())
		(void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
	held = false;
}

// Each signal acts as if there were no wait: it ends or stops the program or
// does nothing, as the action found for it says. It is sent again, to the
// process as from outside, while the mask is still closed, so that it and any
// copy of it that came since it was noted act once, as one. Only it and the
// continue are let in while it acts: a stop of another kind that came
// meanwhile stays pending, and the continue drops it, as the system drops it
// for any program. The rest wait to be noted and passed on before the wait
// takes the terminal again, such as a shell's kill with the continue of a
// stopped job. A continue only takes the terminal again: after SIGSTOP, which
// cannot be caught, the terminal is still raw or was reset by the shell
// meanwhile, and there is nothing to give back.
static void pass_on_caught()
{
	while (int sig = next_caught()) {
		caught[sig] = 0;
		if (sig == SIGCONT) {
			held = false;
			continue;
		}
		give_back();
		struct sigaction ours_now;
		sigaction(sig, &found[sig], &ours_now);
		(void)kill(getpid(), sig);
		sigset_t acting, closed;
		sigemptyset(&acting);
		sigaddset(&acting, sig);
		sigaddset(&acting, SIGCONT);
		sigprocmask(SIG_UNBLOCK, &acting, &closed);
		sigprocmask(SIG_SETMASK, &closed, nullptr);
		sigaction(sig, &ours_now, nullptr);
	}
}

static void release_signals()
{
	for (int sig = 1; sig < NSIG; sig++)
		if (sigismember(&ours, sig) == 1)
			sigaction(sig, &found[sig], nullptr);
	sigprocmask(SIG_SETMASK, &found_mask, nullptr);
}

// Waits for one key without showing it, and only where someone can press one:
// the terminal is left as it was found on every way out.
static void wait_for_key()
{
	if (tcgetattr(STDIN_FILENO, &saved) != 0)
		return;
	raw = saved;
	raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG);
	raw.c_iflag &= ~tcflag_t(IXON);
	raw.c_cc[VMIN] = 1;
	raw.c_cc[VTIME] = 0;

	catch_signals();
	while (take_terminal() && !key_pressed())
		pass_on_caught();
	give_back();
	release_signals();
}
#endif /* __EMSCRIPTEN__, _WIN32 */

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

	divisors += count_divisors(number);

	// Below 2 the range is empty, yet such numbers are not prime.
	std::cout << number
	          << (number >= 2 && divisors == 0 ? "jest liczb\xB9 pierwsz\xB9"
	                                           : "nie jest liczb\xB9 pierwsz\xB9")
	          << std::endl;

	wait_for_key();
	return 0;
}
