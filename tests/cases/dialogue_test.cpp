// The dialogue: the prompt, the number read and its verdict, written as the
// program's own bytes, for every way of typing a number, every size of trial
// range and every fault of the standard streams, with status 0.

#include "steps.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Case {
	const char* what;
	std::string input;
	std::string result;
};

std::ostream& operator<<(std::ostream& os, const Case& c)
{
	return os << c.what << ": input " << literal(c.input);
}

class Dialogue : public testing::TestWithParam<Case> {};

// What a run wrote on each stream and how it ended, compared whole, so that
// a failure shows all three, the bytes as literal() spells them. The
// dialogue's runs are compared with wrote(OUT): nothing on standard error,
// and status 0.
struct Seen {
	std::string out, err, status;
	bool operator==(const Seen& other) const
	{
		return out == other.out && err == other.err && status == other.status;
	}
};

void PrintTo(const Seen& s, std::ostream* os)
{
	*os << "out " << literal(s.out) << ", err " << literal(s.err) << ", " << s.status;
}

Seen seen(const Outcome& r)
{
	return { r.out, r.err, described(r.status) };
}

Seen wrote(const std::string& out)
{
	return { out, "", "exit status 0" };
}

// The row's words and its input, whose signs are spelled out.
std::string case_name(const testing::TestParamInfo<Case>& info)
{
	std::string input;
	for (char c : info.param.input)
		input += c == '-' ? " minus " : c == '+' ? " plus " : std::string(1, c);
	return identifier(info.param.what + std::string(" ") + input);
}

TEST_P(Dialogue, WritesTheNumberAndItsVerdict)
{
	const Case& c = GetParam();
	EXPECT_EQ(seen(run(c.input)), wrote(dialogue(c.result)));
}

const Case verdicts[] = {
	{ "empty trial range", "2\n", "2" + prime },
	{ "empty trial range", "3\n", "3" + prime },
	{ "one divisor", "4\n", "4" + not_prime },
	{ "one trial divisor", "5\n", "5" + prime },
	{ "two divisors", "6\n", "6" + not_prime },
	{ "divisor at half", "9\n", "9" + not_prime },
	{ "prime", "17\n", "17" + prime },
	{ "square of a prime", "49\n", "49" + not_prime },
	{ "prime", "7919\n", "7919" + prime },
	{ "below 2", "1\n", "1" + not_prime },
	{ "below 2", "0\n", "0" + not_prime },
	{ "negative of a prime", "-7\n", "-7" + not_prime },
	{ "negative", "-1\n", "-1" + not_prime },
	// A single-precision division calls it prime.
	{ "7 x 107 x 25033, above 2^24", "18749717\n", "18749717" + not_prime },
	// Its one divisor below half of it is its square root, which a test in
	// single precision misses: the quotient rounds to just below it.
	{ "23173 squared", "536987929\n", "536987929" + not_prime },
	{ "25541 squared", "652342681\n", "652342681" + not_prime },
	{ "3 x 5 x 17 x 257", "65535\n", "65535" + not_prime },
	{ "prime", "1000003\n", "1000003" + prime },
	{ "3 x 23 x 89 x 683", "4194303\n", "4194303" + not_prime },
};

INSTANTIATE_TEST_SUITE_P(Verdicts, Dialogue, testing::ValuesIn(verdicts), case_name);

// The slowest inputs: a few tenths of a second each, a quarter of a minute
// with the sanitizers; the emulated processors leave them out.
const Case large_inputs[] = {
	{ "largest int, a prime", "2147483647\n", "2147483647" + prime },
	{ "above the range", "99999999999\n", "2147483647" + prime },
	// Where a division that is only nearly exact would miss the one divisor
	// or find one that is not there.
	{ "2 x 1073741783, the last trial divisor", "2147483566\n", "2147483566" + not_prime },
	{ "46327 squared", "2146190929\n", "2146190929" + not_prime },
	{ "46337 x 46309", "2145820133\n", "2145820133" + not_prime },
	{ "5 x 429496709", "2147483545\n", "2147483545" + not_prime },
	{ "largest prime below it", "2147483629\n", "2147483629" + prime },
	{ "prime", "2147483563\n", "2147483563" + prime },
	// Where an uncorrected remainder would wrap past -2^31 onto 0, at every width.
	{ "prime", "2147469073\n", "2147469073" + prime },
};

INSTANTIATE_TEST_SUITE_P(LargeInputs, Dialogue, testing::ValuesIn(large_inputs), case_name);

const Case reading[] = {
	{ "white space over many lines", "\n \t\v\f\r\n  17\n", "17" + prime },
	{ "no line end", "17", "17" + prime },
	{ "letters after the digits", "17abc\n", "17" + prime },
	{ "second number left unread", "4 17\n", "4" + not_prime },
	{ "plus sign and leading zeros", "+0013\n", "13" + prime },
	{ "leading zero is decimal", "010\n", "10" + not_prime },
	{ "no hexadecimal prefix", "0x11\n", "0" + not_prime },
	{ "minus zero", "-0\n", "0" + not_prime },
	{ "no thousands separators, a space", "1 009\n", "1" + not_prime },
	{ "no thousands separators, a comma", "1,009\n", "1" + not_prime },
	{ "sign alone", "-\n", "0" + not_prime },
	{ "two signs", "+-5\n", "0" + not_prime },
	{ "non-ASCII byte", "\xEA\x31\x37\n", "0" + not_prime },
	{ "smallest int", "-2147483648\n", "-2147483648" + not_prime },
	{ "below the range", "-2147483649\n", "-2147483648" + not_prime },
	{ "below the range, not wrapped", "-4294967279\n", "-2147483648" + not_prime },
};

INSTANTIATE_TEST_SUITE_P(Reading, Dialogue, testing::ValuesIn(reading), case_name);

// Inputs that store no number, or 0 for want of a digit.
const Case no_number[] = {
	{ "empty input", "", "0" + not_prime },
	{ "white space only", " \n\t\n", "0" + not_prime },
	{ "no digit", "abc\n", "0" + not_prime },
};

INSTANTIATE_TEST_SUITE_P(NoNumber, Dialogue, testing::ValuesIn(no_number), case_name);

// Every length of trial range from none to a few dozen, a row each; the
// longer ones are rows of the other tables.
std::vector<Case> every_length()
{
	const int primes[] = { 2,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37, 41,
		               43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97 };
	std::vector<Case> rows;
	for (int n = 0; n <= 100; n++) {
		const bool is_prime =
		        std::find(std::begin(primes), std::end(primes), n) != std::end(primes);
		const std::string number = std::to_string(n);
		rows.push_back({ "from 0 to 100", number + "\n",
		                 number + (is_prime ? prime : not_prime) });
	}
	return rows;
}

INSTANTIATE_TEST_SUITE_P(Lengths, Dialogue, testing::ValuesIn(every_length()), case_name);

// Past the square root the remainders are stepped, in 24, 32 or 64 runs side
// by side, as the processor allows, or 12 in WebAssembly. A composite's
// verdict is settled below the square root, so a fault in the step can only
// show as a false divisor of a prime. The stepped range of p is the
// divisors from the square root of p, rounded down, plus 1 to p / 2: its
// length is in brackets.
const Case stepped[] = {
	{ "no stepped range (0)", "5\n", "5" + prime },
	{ "one divisor (1)", "7\n", "7" + prime },
	{ "one step of 12 runs (12)", "37\n", "37" + prime },
	{ "just short of 24 runs (23)", "61\n", "61" + prime },
	{ "24 runs and 1, two steps of 12 runs and 1 (25)", "67\n", "67" + prime },
	{ "just short of 32 runs (31)", "79\n", "79" + prime },
	{ "32 runs and 3 (35)", "89\n", "89" + prime },
	{ "two steps of 24 runs and 4 (52)", "127\n", "127" + prime },
	{ "just short of 64 runs (63)", "151\n", "151" + prime },
	{ "two steps of 32 runs and 2, 64 runs and 2 (66)", "157\n", "157" + prime },
	{ "two steps of 64 runs and 1 (129)", "293\n", "293" + prime },
	{ "many steps, none left over at 32 and 64 runs (32512)", "65537\n", "65537" + prime },
	{ "many steps, and one short of another left over (2095103)", "4194301\n",
	  "4194301" + prime },
	{ "many steps (8384511)", "16777213\n", "16777213" + prime },
	// A remainder left to run below 0 without its correction comes to 0 in
	// some run, at 24 and 32 runs for the first, at every width for the second.
	{ "many steps (23753977)", "47521741\n", "47521741" + prime },
	{ "many steps (67097349)", "134217869\n", "134217869" + prime },
};

INSTANTIATE_TEST_SUITE_P(Stepped, Dialogue, testing::ValuesIn(stepped), case_name);

// A loop that stopped at the square root or at the first divisor would give
// the same verdicts; only the time it takes tells. 2147483647 has 128 times
// the trial range of 16777213 but only 11 times its square root, and its
// even neighbour has the same range. The time is the processor time that
// each takes beyond a run with no range (1), its start: a busy machine does
// not stretch it, where it stretches a short run's wall time far more than
// a long one's. Under Wine, whose program is not the runner's child and
// whose processor time the runner cannot read, and under Node, whose
// compilers' threads spend more of it than a short count, the wall time
// from the prompt to the verdict. Three rounds, in case one is held up, each
// running the numbers back to back, so that a machine busier in one round
// than in another stretches all of that round's alike: each check holds in
// its best round; the even neighbour's once where the processor time is
// read, which a busy machine does not stretch. A time below a millisecond
// counts as one.
TEST(Sizes, TriesTheWholeRange)
{
	auto ms = [](const std::string& number) {
		const Outcome r = run(number + "\n");
		EXPECT_EQ(described(r.status), "exit status 0") << number;
		return std::chrono::duration<double, std::milli>(
		               timed_by_the_wall() ? r.between_lines : r.cpu)
		        .count();
	};
	const double start = timed_by_the_wall() ? 0 : std::min({ ms("1"), ms("1"), ms("1") });
	auto beyond_start = [&](const std::string& number) {
		return std::max(ms(number) - start, 1.0);
	};
	double even_to_large = 0, large_to_small = 0;
	std::ostringstream rounds;
	for (int round = 0; round < 3; round++) {
		const double small = beyond_start("16777213"), large = beyond_start("2147483647");
		large_to_small = std::max(large_to_small, large / small);
		rounds << "\n  16777213 " << small << " ms, 2147483647 " << large << " ms";
		if (round == 0 || timed_by_the_wall()) {
			const double even = beyond_start("2147483646");
			even_to_large = std::max(even_to_large, even / large);
			rounds << ", 2147483646 " << even << " ms";
		}
	}
	EXPECT_GE(even_to_large, 0.5)
	        << "2147483646 was judged before its range was tried:" << rounds.str();
	EXPECT_GE(large_to_small, 36)
	        << "2147483647 did not take 36 times as long as 16777213:" << rounds.str();
}

// A fault of the standard streams, or arguments, which the program takes
// none of: the dialogue as ever, or nothing where its output goes nowhere,
// and status 0.
struct Fault {
	const char* what;
	std::string input;
	In in;
	Out out;
	std::vector<std::string> args;
	std::string result; // "": nothing read, the output goes nowhere
};

std::ostream& operator<<(std::ostream& os, const Fault& s)
{
	return os << s.what << ": input " << literal(s.input);
}

class StreamFault : public testing::TestWithParam<Fault> {};

TEST_P(StreamFault, EndsWithStatusZero)
{
	const Fault& s = GetParam();
	EXPECT_EQ(seen(run(s.input, s.in, s.out, s.args)),
	          wrote(s.result.empty() ? "" : dialogue(s.result)));
}

const Fault stream_faults[] = {
	{ "standard input closed", "", In::closed, Out::pipe, {}, "0" + not_prime },
	{ "standard input /dev/null", "", In::dev_null, Out::pipe, {}, "0" + not_prime },
	{ "standard output closed", "17\n", In::bytes, Out::closed, {}, "" },
	{ "standard output a broken pipe", "17\n", In::bytes, Out::broken_pipe, {}, "" },
	{ "arguments", "17\n", In::bytes, Out::pipe, { "4", "--help", "-", "" }, "17" + prime },
};

INSTANTIATE_TEST_SUITE_P(Streams, StreamFault, testing::ValuesIn(stream_faults), row_name<Fault>);

// The program writes no file, not even in the folder it runs in.
TEST(Streams, LeavesTheWorkingFolderEmpty)
{
	const Folder folder;
	EXPECT_EQ(seen(run("17\n", In::bytes, Out::pipe, {}, folder.path.c_str())),
	          wrote(dialogue("17" + prime)));
	std::string files;
	for (const auto& entry : std::filesystem::directory_iterator(folder.path))
		files += entry.path().filename().string() + " ";
	EXPECT_EQ(files, "");
}

} // namespace
