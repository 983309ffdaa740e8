// The ways the program is started on Linux: on a terminal that is not its
// controlling one, one that hangs up, and with its input or output a pipe;
// the wait ends and leaves the terminal as found.

#include "steps.h"

#include <signal.h>

#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Standard input a terminal that is not the program's controlling terminal,
// as under setsid or with PROG < /dev/pts/N: no job control applies, and the
// terminal is left as found whether a key or a signal ends the wait.
class NotControlling : public OnPosix<testing::TestWithParam<std::tuple<Controlling, Signal>>> {};

TEST_P(NotControlling, LeavesTheTerminalAsFound)
{
	const auto [controlling, sig] = GetParam();
	Start start;
	start.controlling = controlling;
	Terminal t(start);
	ASSERT_TRUE(t.answer("17\n"));
	ASSERT_TRUE(t.shows(screen_for_17));
	ASSERT_TRUE(t.in_raw_mode());
	if (sig == 0) {
		t.type("a");
		EXPECT_EQ(t.end(), "exit status 0");
	} else {
		t.send(sig);
		EXPECT_EQ(t.end(), "killed by " + signal_name(sig));
	}
	EXPECT_EQ(t.changes(), "");
}

std::string way_out_name(const testing::TestParamInfo<std::tuple<Controlling, Signal>>& info)
{
	const Controlling controlling = std::get<0>(info.param);
	const int sig = std::get<1>(info.param);
	return std::string(controlling == Controlling::none ? "none_" : "another_") +
	       (sig == 0 ? "key" : signal_row_name({ sig, 0 }));
}

INSTANTIATE_TEST_SUITE_P(Controlling, NotControlling,
                         testing::Combine(testing::Values(Controlling::none, Controlling::another),
                                          testing::Values(0, SIGTERM, SIGHUP, SIGINT)),
                         way_out_name);

// The terminal hangs up while the program waits, and no SIGHUP ends it: the
// terminal is not its controlling one, or it ignores the hangup, as under
// nohup, in the foreground or run on in the background. The wait ends.
struct HangUp {
	const char* what;
	Start start;
};

std::ostream& operator<<(std::ostream& os, const HangUp& h)
{
	return os << h.what;
}

class HangsUp : public OnPosix<testing::TestWithParam<HangUp>> {};

TEST_P(HangsUp, EndsTheWait)
{
	const Start& start = GetParam().start;
	Terminal t(start);
	if (start.as_job) {
		termios editing;
		ASSERT_TRUE(run_on_in_background(t, editing));
	} else {
		ASSERT_TRUE(t.answer("17\n"));
		ASSERT_TRUE(t.in_raw_mode());
	}
	t.hang_up();
	EXPECT_EQ(t.end(), "exit status 0");
}

Start started(Controlling controlling, std::vector<int> ignored = {})
{
	Start start;
	start.controlling = controlling;
	start.ignored = std::move(ignored);
	return start;
}

const HangUp hang_ups[] = {
	{ "no controlling terminal", started(Controlling::none) },
	{ "another controlling terminal", started(Controlling::another) },
	{ "hangup ignored", started(Controlling::this_one, { SIGHUP }) },
	{ "hangup ignored, run on in the background",
	  [] {
	          Start start = job_ignoring_stops();
	          start.ignored.push_back(SIGHUP);
	          return start;
	  }() },
};

INSTANTIATE_TEST_SUITE_P(Starts, HangsUp, testing::ValuesIn(hang_ups), row_name<HangUp>);

// Standard output or input a pipe, the other the terminal.
using OnAPipe = OnPosix<testing::Test>;

TEST_F(OnAPipe, OutputHasTheVerdictBeforeTheKey)
{
	Start start;
	start.out_to_pipe = true;
	Terminal t(start);
	ASSERT_TRUE(t.piped(prompt + "\n"));
	t.type("17\n");
	ASSERT_TRUE(t.in_raw_mode());
	EXPECT_TRUE(t.piped(dialogue("17" + prime)));
	EXPECT_TRUE(t.still_running(300ms)) << "ended before a key was pressed";
	t.type("a");
	EXPECT_EQ(t.end(), "exit status 0");
	EXPECT_EQ(t.changes(), "");
}

// As in (echo 17; sleep 10) | PROG: no key is waited for on a pipe.
TEST_F(OnAPipe, InputLeftOpenIsNotWaitedOn)
{
	const Outcome r = run("17\n", In::held_open);
	EXPECT_EQ(bytes(r.out), bytes(dialogue("17" + prime)));
	EXPECT_EQ(described(r.status), "exit status 0");
}

} // namespace
