// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "damaged_files.h"
#include "foundation/application.h"
#include "foundation/error.h"
#include "foundation/file.h"
#include "foundation/os_clock.h"
#include "scratch.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the log against a Log.ini written into the test's own data directory and judges it by the
// files it leaves behind. A typical test starts the log, writes through trace front ends, stops
// the log so that its file is closed, then splits the file into lines and strips the time and
// thread prefix to compare bare texts. The clock is set by hand, which makes header dates, line
// times and dated file names predictable. The log is state of the whole process, so each fixture
// stops it at the end.
const std::string Bom = "\xEF\xBB\xBF";

std::vector<std::string> Lines_Of(const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(Fixture::Content_Of(name));
  // A final line break adds no empty last line, so line counts in the tests are counts of written
  // lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The texts of the timed lines of a file (the header lines left out).
std::vector<std::string> Texts_Of(const std::vector<std::string>& lines) {
  // Asks for the whole prefix: a blank, seconds with four decimals and an eight-digit thread tag.
  // " 5.0000 (00000001) => Motor - at" gives "Motor - at". Static, so the pattern is built once.
  static const std::regex timed(R"(^ \d+\.\d{4} \(\d{8}\) => (.*)$)");
  std::vector<std::string> texts;
  for (const std::string& line : lines) {
    std::smatch match;
    // A whole-line match also drops the lines on which an exception's information continues, since
    // they carry no prefix.
    if (std::regex_match(line, match, timed)) texts.push_back(match[1]);
  }
  return texts;
}

// Gives each test its scratch folder, a manual clock and a stopped log at the end. Members are
// built before the constructor's body and destroyed after the destructor's, so the application
// starts, and the log stops, while folder and clock exist.
class Log_Test : public ::testing::Test {
 protected:
  Log_Test() { Application::Start(); }
  // Runs even when a failed ASSERT leaves the test early, so no open log reaches the next test.
  // Many tests have already stopped the log by then; a second Stop must do no harm.
  ~Log_Test() override { Log::Stop(); }

  std::string Data(const std::string& name) const { return Application::Data_Directory() + "/" + name; }
  std::string Log_Name() const { return Data("test.log"); }

  // Writes Log.ini with a [File] section naming test.log and starts the log.
  void Start_With(const std::string& file_items, const std::string& categories) {
    // The stream is a temporary, closed at the end of this statement, so the settings are complete
    // on disk before Start reads them.
    std::ofstream(Data("Log.ini")) << "[File]\nName = " << Log_Name() << "\n"
                                   << file_items << "\n[Filter]\nCategories = " << categories << "\n";
    Log::Start();
  }

  // The lines of the log file, which Stop closes.
  std::vector<std::string> Stopped_Lines(const std::string& name) {
    // Stopping comes first: without Flush, lines could still be waiting in a buffer when the file
    // is read.
    Log::Stop();
    return Lines_Of(name);
  }

  Fixture::Scratch scratch;
  // 18:25:32 UTC with an offset of one hour, so the log's local time is 19:25:32, the time
  // expected in headers and file names.
  Os::Clock::Manual clock{Os::Clock::Utc(2026, 12, 13, 18, 25, 32), std::chrono::hours(1)};
  // Declared after the clock it refers to, so that it is destroyed before it.
  Os::Clock::Scoped_Source source{clock};
};

// A start without Log.ini writes one with the defaults. Its Name item is commented out, and
// without a name there is no log file.
TEST_F(Log_Test, WithoutSettingsTheDefaultFileIsWrittenAndNothingLogged) {
  Log::Start();
  const std::string expected = Bom + "[File]\n" + ";Name        = " + Data("Quorvale.log") +
                               "\n"
                               "Multiple     = False\n"
                               "Maximum_Size = 100000\n"
                               "Flush        = False\n"
                               "\n"
                               "[Filter]\n"
                               "Categories = Data\n";
  EXPECT_EQ(Fixture::Content_Of(Data("Log.ini")), expected);
  const Log::Traces trace{"Motor"};
  trace.Write("nothing");
  trace.Warning("nothing");
  EXPECT_FALSE(trace.Is_Enabled());
  EXPECT_FALSE(Log::Is_Enabled(Log::All_Categories));
  EXPECT_FALSE(File::Exists(Data("Quorvale.log")));
  // Taking away the ';' turns logging on.
  std::string settings = expected;
  // Erases just the one character, so the default name takes effect with the other defaults
  // unchanged.
  settings.erase(settings.find(";Name"), 1);
  std::ofstream(Data("Log.ini")) << settings;
  Log::Start();
  Log::Stop();
  // Nothing is written between Start and Stop, which leaves the three header lines.
  EXPECT_EQ(Lines_Of(Data("Quorvale.log")).size(), 3u);
}

TEST_F(Log_Test, HeaderAndFilterFollowTheCategories) {
  struct Case {
    std::string categories;
    std::string header;
    std::vector<std::string> texts;  // of Motor, Udp and Telescope lines, then a warning
  };
  // All wins wherever it stands in the list. None or an empty list disables logging, though the
  // file still gets its header; None beside a real name is ignored. Empty and repeated names are
  // dropped, and case does not matter. Warnings depend on Debug, not on the trace's own category:
  // "MOTOR,,motor , None" lets "Motor - m" through but not the warning.
  const Case cases[] = {
      {"All", "Logging all categories", {"Motor - m", "Udp - u", "Telescope - t", "<W> Motor - w"}},
      {"Motor, All, Udp", "Logging all categories", {"Motor - m", "Udp - u", "Telescope - t", "<W> Motor - w"}},
      {"None", "Logging disabled", {}},
      {"", "Logging disabled", {}},
      {"motor, Udp, Debug", "Logging categories = Motor,Udp,Debug", {"Motor - m", "Udp - u", "<W> Motor - w"}},
      {"MOTOR,,motor , None", "Logging categories = Motor", {"Motor - m"}},
      {"debug", "Logging categories = Debug", {"<W> Motor - w"}},
  };
  for (const Case& c : cases) {
    // Each round starts the log anew on the same file name; the header being at the top again
    // shows that the earlier content is replaced.
    Start_With("", c.categories);
    const Log::Traces motor{"Motor"}, udp{"Udp"}, telescope{"Telescope"};
    motor.Write("m");
    udp.Write("u");
    telescope.Write("t");
    motor.Warning("w");
    const auto lines = Stopped_Lines(Log_Name());
    ASSERT_GE(lines.size(), 3u) << c.categories;
    EXPECT_EQ(lines[0], Bom + "64 bit Quorvale version 1.5.3");
    EXPECT_EQ(lines[1], "Log created 2026-12-13 19:25:32");
    EXPECT_EQ(lines[2], c.header) << c.categories;
    std::vector<std::string> texts;
    for (const std::string& text : Texts_Of(lines)) {
      // Making a trace logs its look-up when Debug is on. Those lines are left out so that the
      // expected texts hold just what the case wrote.
      if (!text.starts_with("Log.Lookup")) texts.push_back(text);
    }
    EXPECT_EQ(texts, c.texts) << c.categories;
  }
}

// Case is ignored, underscores count as blanks, and surrounding or repeated blanks are folded, so
// "  Sky__Line " finds "sky_line". Categories are bits given in the order of the list: the second
// name gets 2. A name that is merely the start of a listed one, such as "Alignment", is not found.
TEST_F(Log_Test, NamesAreComparedInTheirReadableForm) {
  Start_With("", "sky_line, Alignment.Calculations");
  EXPECT_EQ(Log::Lookup("SKY LINE"), Log::First_Category);
  EXPECT_EQ(Log::Lookup("  Sky__Line "), Log::First_Category);
  EXPECT_EQ(Log::Lookup("alignment.calculations"), Log::Category{2});
  EXPECT_EQ(Log::Lookup("Alignment"), Log::Other_Category);
  EXPECT_FALSE(Log::Is_Enabled(Log::Other_Category));
  const auto lines = Stopped_Lines(Log_Name());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "Logging categories = Sky Line,Alignment.calculations");
}

// Each name takes one bit, from bit 0 for C1 to bit 30 for C31. Later names are dropped and looked
// up as Other_Category, which is disabled here. Debug gets no special place: as the 36th name it
// is lost too.
TEST_F(Log_Test, TheFilterKeepsTheFirst31Names) {
  std::string categories;
  for (int n = 1; n <= 35; ++n) categories += "C" + std::to_string(n) + ",";
  Start_With("", categories + "Debug");
  EXPECT_EQ(Log::Lookup("C1"), Log::First_Category);
  EXPECT_EQ(Log::Lookup("C31"), Log::Category{1} << 30);
  for (const char* name : {"C32", "C35", "Debug"}) {
    EXPECT_EQ(Log::Lookup(name), Log::Other_Category) << name;
    EXPECT_FALSE(Log::Is_Enabled(Log::Lookup(name))) << name;
  }
  EXPECT_EQ(Log::Debug(), Log::Other_Category);
}

TEST_F(Log_Test, LinesCarryTheTimeOfDayAndTheThread) {
  Start_With("", "All");
  const Log::Traces trace{"Motor"};
  struct Case {
    std::chrono::nanoseconds local_time_of_day;
    std::string time;
  };
  // The second case is 12:34:56 as seconds of the day. In the third, 40 us is 0.66 of a 1/16384 s
  // step and rounds up to a whole one, 0.000061 s, shown as .0001; rounding straight to four
  // decimals would give .0000. The last case rounds up to the full length of the day and is not
  // wrapped to 0.
  const Case cases[] = {
      {5s, " 5.0000"},
      {45296s + 123400us, " 45296.1234"},
      {5s + 40us, " 5.0001"},              // to the nearest 1/16384 s first
      {86399s + 999999us, " 86400.0000"},  // the last instant of the day
  };
  for (const Case& c : cases) {
    // The clock takes UTC, so the hour of its offset is taken off first: 5 s becomes 23:00:05 UTC
    // on the day before, which is 00:00:05 local time.
    clock.Set(Os::Clock::Utc(2026, 12, 13) - std::chrono::hours(1) + c.local_time_of_day);
    trace.Write("at");
  }
  std::string other_thread_line;
  // Joined at once, so the line is in the log before it is stopped.
  std::thread([&] { trace.Write("other"); }).join();
  const auto lines = Stopped_Lines(Log_Name());
  std::vector<std::string> times;
  std::set<std::string> tags;
  const std::regex pattern(R"(^( \d+\.\d{4}) \((\d{8})\) => Motor - (at|other)$)");
  for (const std::string& line : lines) {
    std::smatch match;
    if (std::regex_match(line, match, pattern)) {
      if (match[3] == "at") times.push_back(match[1]);
      tags.insert(match[2]);
    }
  }
  // Must hold before the loop, which indexes both lists together.
  ASSERT_EQ(times.size(), std::size(cases));
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], cases[i].time);
  // One tag for the test's thread, whatever the time of its lines, and another for the second
  // thread.
  EXPECT_EQ(tags.size(), 2u);
}

TEST_F(Log_Test, TextsCannotForgeLines) {
  Start_With("", "All");
  const Log::Traces trace{"Motor"};
  // A line break here would start a line that looks genuine, and the escape sequence could clear a
  // terminal showing the log. Control characters are written as visible text, "\n" as a backslash
  // and an n; the tab is kept.
  trace.Write("a\n 1.0000 (00000001) => Telescope - forged\r\x1b[2J\tend");
  Log::Write("b\nforged");
  try {
    Error::Raise_With("user text");
  } catch (...) {
    // The reason is escaped like any text, while the exception's own information follows on
    // further lines.
    Log::Write("reason\nforged", std::current_exception());
  }
  (void)Error::Message();
  // The message of an exception without a call stack of its own, such as a file
  // system error naming a path, is outside text too.
  Log::Write("c", std::make_exception_ptr(std::runtime_error("m\n 1.0000 (00000001) => forged")));
  const auto lines = Stopped_Lines(Log_Name());
  const auto texts = Texts_Of(lines);
  ASSERT_GE(texts.size(), 4u);
  // Counted from the end, because the look-up of Motor has put a line of its own in front of the
  // four written here.
  EXPECT_EQ(texts[texts.size() - 4], "Motor - a\\n 1.0000 (00000001) => Telescope - forged\\r\\x1B[2J\tend");
  EXPECT_EQ(texts[texts.size() - 3], "b\\nforged");
  EXPECT_EQ(texts[texts.size() - 2], "Exception: reason\\nforged");
  EXPECT_EQ(texts.back(), "Exception: c");
  for (const std::string& line : lines) {
    // Looks at the raw lines, including those without a prefix. A genuine line cannot start with "
    // 1.0000": the clock stands at 19:25:32, which is second 69932 of the day.
    EXPECT_FALSE(line.starts_with(" 1.0000") || line.starts_with("forged")) << line;
  }
}

TEST_F(Log_Test, FrontEndsWriteUnderTheirCategoryOrUnderDebug) {
  Start_With("", "Motor, Debug");
  const Log::Traces trace{"Motor"};
  EXPECT_TRUE(trace.Is_Enabled());
  trace.Write("plain");
  trace.Error("broken");
  try {
    Error::Raise_With("x");
  } catch (...) {
    trace.Termination(std::current_exception());
    Log::Write(std::current_exception());
  }
  (void)Error::Message();
  const auto lines = Stopped_Lines(Log_Name());
  const auto texts = Texts_Of(lines);
  // The look-up comes first, as Debug is on. Without a reason given, Log::Write uses the
  // exception's name as its text.
  const std::vector<std::string> expected_start = {"Log.Lookup: Category = Motor", "Motor - plain",
                                                   "<E> Motor - broken", "Exception: <T> Motor",
                                                   "Exception: Error.Occurred"};
  ASSERT_EQ(texts.size(), expected_start.size());
  EXPECT_EQ(texts, expected_start);
  // The termination's exception information continues on lines of its own: the
  // exception's name, then its call stack.
  ASSERT_GT(lines.size(), 8u);
  // Index 6 follows from three header lines, the look-up, "plain" and "broken".
  EXPECT_TRUE(lines[6].ends_with(") => Exception: <T> Motor")) << lines[6];
  EXPECT_EQ(lines[7], "Exception: Error.Occurred");
  EXPECT_EQ(lines[8].rfind("0x", 0), 0u) << lines[8];
}

// The three header lines do not count, but the two roll-over lines do. So 1 to 5 fill the first
// file, 6 rolls over and 6 to 8 fill the second with its two extra lines, and 9 rolls over again.
// The file with 1 to 5 is replaced, and 6 to 8 remain in test_2.log.
TEST_F(Log_Test, RollOverKeepsTheMostRecentFullFile) {
  // Debug is left out of the filter, because a look-up line would count as a record and shift the
  // numbers.
  Start_With("Maximum_Size = 5", "T");
  const Log::Traces trace{"T"};
  for (int n = 1; n <= 11; ++n) trace.Write(std::to_string(n));
  Log::Stop();
  const std::string secondary = Data("test_2.log");
  const std::string roll_1 = Bom + "The log file reached it's maximum size of 5 records";
  const std::string roll_2 = "These records are now stored in the file " + secondary;
  const auto primary_lines = Lines_Of(Log_Name());
  const auto secondary_lines = Lines_Of(secondary);
  ASSERT_EQ(primary_lines.size(), 5u);
  EXPECT_EQ(primary_lines[0], roll_1);
  EXPECT_EQ(primary_lines[1], roll_2);
  EXPECT_EQ(Texts_Of(primary_lines), (std::vector<std::string>{"T - 9", "T - 10", "T - 11"}));
  ASSERT_EQ(secondary_lines.size(), 5u);
  EXPECT_EQ(secondary_lines[0], roll_1);
  EXPECT_EQ(Texts_Of(secondary_lines), (std::vector<std::string>{"T - 6", "T - 7", "T - 8"}));
}

// With a maximum of 2 the roll-over lines alone fill a new file, yet the record that caused the
// roll-over is still written to it. After 1 and 2 in the first file, 3 and 4 each roll over,
// leaving files of three lines.
TEST_F(Log_Test, RollOverLinesCountAgainstTheMaximum) {
  Start_With("Maximum_Size = 2", "T");
  const Log::Traces trace{"T"};
  for (int n = 1; n <= 4; ++n) trace.Write(std::to_string(n));
  Log::Stop();
  EXPECT_EQ(Texts_Of(Lines_Of(Log_Name())), std::vector<std::string>{"T - 4"});
  EXPECT_EQ(Lines_Of(Log_Name()).size(), 3u);
  EXPECT_EQ(Texts_Of(Lines_Of(Data("test_2.log"))), std::vector<std::string>{"T - 3"});
}

TEST_F(Log_Test, ANegativeMaximumMeansTheDefault) {
  const std::string old_secondary = Data("test_2.log");
  // Stands in for the roll-over file of an earlier run. A start without a limit leaves it, a start
  // with a limit deletes it.
  std::ofstream(old_secondary) << "old\n";
  Start_With("Maximum_Size = 0", "All");
  Log::Stop();
  EXPECT_TRUE(File::Exists(old_secondary));  // no limit, no roll-over file
  Start_With("Maximum_Size = -7", "T");
  EXPECT_FALSE(File::Exists(old_secondary));
  const Log::Traces trace{"T"};
  // One record more than the maximum, so that the very last write rolls over.
  for (int n = 1; n <= Log::Default_Maximum_Size + 1; ++n) trace.Write("x");
  Log::Stop();
  const auto lines = Lines_Of(Log_Name());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], Bom + "The log file reached it's maximum size of 100000 records");
  // The full first file: its three header lines come on top of the 100000 records, as they are not
  // counted.
  EXPECT_EQ(Lines_Of(old_secondary).size(), 3u + Log::Default_Maximum_Size);
}

TEST_F(Log_Test, MultipleFilesCarryTheStartTimeInTheirFileName) {
  // The folders have dots in their names; only the file name's own dot counts.
  struct Case {
    std::string name, multiple_items, expected;
  };
  const std::string dotted = scratch.Path("logs.d/.hidden");
  // Made beforehand, since the log does not create missing folders for its file.
  fs::create_directories(dotted);
  // The local start time goes in front of the extension, or at the end when the file name has
  // none, with dashes in place of colons. The roll-over's "_2" comes after the time.
  const Case cases[] = {
      {dotted + "/run.log", "", dotted + "/run_2026-12-13 19-25-32.log"},
      {dotted + "/run", "", dotted + "/run_2026-12-13 19-25-32"},
      {dotted + "/run.log", "Maximum_Size = 1", dotted + "/run_2026-12-13 19-25-32_2.log"},
      {dotted + "/run", "Maximum_Size = 1", dotted + "/run_2026-12-13 19-25-32_2"},
  };
  for (const Case& c : cases) {
    std::ofstream(Data("Log.ini")) << "[File]\nName = " << c.name << "\nMultiple = True\n"
                                   << c.multiple_items << "\n[Filter]\nCategories = All\n";
    Log::Start();
    const Log::Traces trace{"T"};
    trace.Write("1");
    // The second write makes sure that a file limited to one record rolls over.
    trace.Write("2");
    Log::Stop();
    EXPECT_TRUE(File::Exists(c.expected)) << c.expected;
  }
  // Single-file mode rolls over beside a dotted folder too.
  std::ofstream(Data("Log.ini")) << "[File]\nName = " << dotted
                                 << "/single\nMaximum_Size = 1\n[Filter]\nCategories = All\n";
  Log::Start();
  const Log::Traces trace{"T"};
  trace.Write("1");
  trace.Write("2");
  Log::Stop();
  // Under All the look-up of T fills the first file. "1" rolls over, then "2" does so again, which
  // moves "T - 1" to the second file in place of the look-up.
  EXPECT_EQ(Texts_Of(Lines_Of(dotted + "/single_2")), std::vector<std::string>{"T - 1"});
}

TEST_F(Log_Test, AFileThatCannotBeOpenedLeavesLoggingInactive) {
  std::ofstream(Data("Log.ini")) << "[File]\nName = " << scratch.Path("missing/folder/x.log")
                                 << "\n[Filter]\nCategories = All\n";
  Log::Start();
  EXPECT_FALSE(Log::Is_Enabled(Log::All_Categories));
  Log::Write("nothing");
  // The failed start has not created the folder on the way.
  EXPECT_FALSE(fs::exists(scratch.Path("missing")));
}

// The log can be done without: settings that cannot be read, or a folder or a FIFO in
// their place, leave the run without a log and say so on standard error, and what stands
// there stays as it is. Nothing holds the start: a FIFO is never opened.
TEST_F(Log_Test, DamagedSettingsLeaveTheRunWithoutALogAndNeverHoldIt) {
  const std::string settings = Data("Log.ini");
  const std::string content = "[File]\nName = " + Log_Name() + "\n[Filter]\nCategories = All\n";
  for (const Fixture::Damage damage : {Fixture::Damage::Fifo, Fixture::Damage::Folder, Fixture::Damage::Unreadable}) {
    SCOPED_TRACE(Fixture::Image_Of(damage));
    Fixture::Damage_File(settings, damage, content);
    bool binds = false;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Fixture::Returns_Within(20s, {settings}, [&binds] {
      // Asked inside the callable, right beside the start it is about. A user whom file
      // permissions do not bind can read the unreadable file, so the checks on a missing log are
      // made only when they do.
      binds = Fixture::Permissions_Bind_This_Thread();
      Log::Start();
    })) << "the log's start waited";
    const std::string said = testing::internal::GetCapturedStderr();
    if (binds) {
      EXPECT_FALSE(Log::Is_Enabled(Log::All_Categories));
      EXPECT_FALSE(fs::exists(Log_Name()));
      EXPECT_EQ(said, "Quorvale: cannot read " + settings + ", no log for this run\n");
    }
    EXPECT_TRUE(Fixture::Is_Kept_And_Removed(settings, damage, content));
    // Ends the log in case the settings could be read after all, before the next kind of damage is
    // set up.
    Log::Stop();
  }
}

// An over-long line in Log.ini is passed over and told: in the log when the settings
// after it open one (under Debug), else on standard error.
TEST_F(Log_Test, AnOverLongLineOfTheSettingsIsTold) {
  const std::string settings = Data("Log.ini");
  // Far longer than any sensible setting, and placed before the section, so the items after it
  // show that reading goes on.
  const std::string long_line = std::string(100'000, 'x') + "\n";
  std::ofstream(settings) << long_line << "[File]\nName = " << Log_Name() << "\n[Filter]\nCategories = Debug\n";
  Log::Start();
  EXPECT_EQ(Texts_Of(Stopped_Lines(Log_Name())), std::vector<std::string>{"<E> Log - Line 1 too long in " + settings});
  std::ofstream(settings) << "[File]\n" << long_line;
  testing::internal::CaptureStderr();
  Log::Start();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quorvale: Line 2 too long in " + settings + "\n");
}

// A log file that is a FIFO nobody reads is not waited for: the run goes on without a log.
TEST_F(Log_Test, ALogFileThatIsAFifoNobodyReadsLeavesLoggingInactive) {
  const std::string fifo = Data("fifo.log");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(Data("Log.ini")) << "[File]\nName = " << fifo << "\n[Filter]\nCategories = All\n";
  // An ordinary open of a FIFO for writing blocks until a reader comes; bounding the time turns
  // such a wait into a failure instead of a hung test.
  EXPECT_TRUE(Fixture::Returns_Within(20s, {fifo}, [] { Log::Start(); })) << "the log's start waited";
  EXPECT_FALSE(Log::Is_Enabled(Log::All_Categories));
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(Log_Test, TheLastChanceHandlerWritesUnderDebugOrPrintsBeforeTheLog) {
  const auto occurrence = std::make_exception_ptr(std::runtime_error("late"));
  testing::internal::CaptureStdout();
  // The fixture has not started the log, so there is nowhere to write but standard output.
  Log::Last_Chance_Handler(occurrence);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.rfind("Last chance handler called before logging was elaborated\n", 0), 0u);
  EXPECT_NE(printed.find("late"), std::string::npos);

  Start_With("", "Motor");
  testing::internal::CaptureStdout();
  Log::Last_Chance_Handler(occurrence);
  // Once a log is open the handler no longer prints, even when the filter lacks Debug and the
  // occurrence is therefore not logged either.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(Texts_Of(Stopped_Lines(Log_Name())).empty());

  Start_With("", "Debug");
  Log::Last_Chance_Handler(occurrence);
  EXPECT_EQ(Texts_Of(Stopped_Lines(Log_Name())), std::vector<std::string>{"Exception: LAST CHANCE HANDLER"});
}

TEST_F(Log_Test, LinesOfConcurrentThreadsStayWhole) {
  Start_With("Flush = True", "All");
  constexpr int Per_Thread = 2000;
  const Log::Traces trace{"Motor"};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value, as the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int n = 0; n < Per_Thread; ++n) trace.Write("thread " + std::to_string(t) + " line " + std::to_string(n));
    });
  }
  for (std::thread& thread : threads) thread.join();
  const auto lines = Lines_Of(Log_Name());  // Flush: complete without Stop
  std::map<std::string, std::set<std::string>> tags_of_thread;
  int count = 0;
  // Made once: under a sanitizer, a pattern made for each of the 8000 lines took minutes.
  const std::regex pattern(R"(^ \d+\.\d{4} \((\d{8})\) => Motor - (thread \d) line \d+$)");
  for (const std::string& line : lines) {
    std::smatch match;
    if (std::regex_match(line, match, pattern)) {
      tags_of_thread[match[2]].insert(match[1]);
      ++count;
    }
  }
  EXPECT_EQ(count, 4 * Per_Thread);
  // The total catches what the pattern would pass over: a torn line would fail to match, but its
  // pieces would still add lines. Expected are 3 + 1 + 8000.
  EXPECT_EQ(lines.size(), 3u + 1u + 4u * Per_Thread);  // headers and the look-up line
  std::set<std::string> all_tags;
  for (const auto& [thread, tags] : tags_of_thread) {
    // One tag for each thread, and below four different ones, so a tag tells the threads apart.
    EXPECT_EQ(tags.size(), 1u) << thread;
    all_tags.insert(tags.begin(), tags.end());
  }
  EXPECT_EQ(all_tags.size(), 4u);
}

TEST(Date_Time, ImageIsTheLocalDateAndTime) {
  struct Case {
    Os::Clock::Time_Point utc;
    std::chrono::seconds offset;
    std::string image;
  };
  // Fractions are cut off, not rounded: 32.9 s stays 32 and 59.999 s does not reach the new year.
  // The offsets carry the date back over a year's end and forward into a leap day.
  const Case cases[] = {
      {Os::Clock::Utc(2026, 12, 13, 18, 25, 32.9), 3600s, "2026-12-13 19:25:32"},
      {Os::Clock::Utc(2027, 1, 1, 2, 0, 0), -5h, "2026-12-31 21:00:00"},
      {Os::Clock::Utc(2024, 2, 28, 23, 59, 59), 1h, "2024-02-29 00:59:59"},
      {Os::Clock::Utc(1999, 12, 31, 23, 59, 59.999), 0s, "1999-12-31 23:59:59"},
  };
  for (const Case& c : cases) {
    Os::Clock::Manual clock(c.utc, c.offset);
    Os::Clock::Scoped_Source source(clock);
    EXPECT_EQ(Date_Time::Image(), c.image);
  }
}

}  // namespace
