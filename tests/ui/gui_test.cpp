// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The toolkit's run: the action thread's hand-off, the shut-down, calls from other
// threads, pages.

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "toolkit_fixture.h"

namespace {

using namespace Toolkit_Fixture;
using Steady = std::chrono::steady_clock;

void Click(const Gui::Child& control) {
  On_Window([&control] {
    if (auto* button = dynamic_cast<QAbstractButton*>(Gui::Private::Widget_Of(control))) button->click();
  });
}

TEST(Action_Thread, DropsWhatComesWhileARoutineRuns) {
  Gui::Button first;
  Gui::Button second;
  Flag started;
  Flag release;
  std::atomic<int> first_runs{0};
  std::atomic<int> second_runs{0};
  std::atomic<bool> on_window_thread{true};
  Run_Window(
      [&] {
        const Gui::Page page = Gui::Add_Page("Control", Gui::Default_Page_Style, nullptr);
        first = Gui::Button::Create(page, "First", [&] {
          on_window_thread = Gui::Private::Is_Window_Thread();
          ++first_runs;
          started.Set();
          release.Wait();
        });
        second = Gui::Button::Create(page, "Second", [&] { ++second_runs; });
      },
      [&] {
        Click(first);
        ASSERT_TRUE(started.Wait());
        Click(first);   // again while it runs: nothing
        Click(second);  // another control while it runs: dropped, not deferred
        release.Set();
        ASSERT_TRUE(Wait_Until_Idle());
        EXPECT_EQ(first_runs, 1);
        EXPECT_EQ(second_runs, 0);
        Click(second);  // after the action has returned
        ASSERT_TRUE(Wait_Until_Idle());
        EXPECT_EQ(second_runs, 1);
      });
  EXPECT_FALSE(on_window_thread);
}

TEST(Action_Thread, AFailingRoutineIsLoggedAndTheThreadGoesOn) {
  std::atomic<int> runs{0};
  Run_Window(nullptr, [&] {
    Flag failed;
    Gui::Execute([&] {
      failed.Set();
      throw std::runtime_error("callback failed");
    });
    ASSERT_TRUE(failed.Wait());
    ASSERT_TRUE(Wait_Until_Idle());
    Flag ran;
    Gui::Execute(
        [&](Gui::Information information) {
          runs += static_cast<int>(information);
          ran.Set();
        },
        7);
    EXPECT_TRUE(ran.Wait());
  });
  EXPECT_EQ(runs, 7);
}

// Qt ends the process itself, with exit (1) on the window thread, when the window system's
// connection breaks (the X server died). The run then ends as on a close without the window:
// the termination routine runs (the program keeps its state there), and the process ends with
// the status the program gives. Once the destructors of the toolkit's running threads aborted
// it, and nothing was kept.
TEST(Shut_Down, AWindowSystemLostWhileServingEndsTheRunAsAClose) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a process of its own, which this one starts.
  const auto kept_by = [](pid_t test) { return testing::TempDir() + "/window-system-lost-" + std::to_string(test); };
  const std::string kept = kept_by(::getpid());
  std::filesystem::remove(kept);
  EXPECT_EXIT(
      {
        const std::string kept = kept_by(::getppid());
        Gui::On_Window_System_Lost([] { return 3; });
        Gui::Execute(
            "Toolkit Test",
            [] {
              QMetaObject::invokeMethod(
                  qApp, [] { std::exit(1); }, Qt::QueuedConnection);
            },
            [&kept] { std::ofstream(kept) << "kept"; }, Gui::Window_Metrics{0, 0, 400, 600}, false);
        std::exit(0);
      },
      testing::ExitedWithCode(3), "");
  std::ifstream file(kept);
  std::string content;
  std::getline(file, content);
  EXPECT_EQ(content, "kept");
  std::filesystem::remove(kept);
}

TEST(Shut_Down, WaitsForTheRunningActionAndDropsTheQueuedOne) {
  Flag started;
  Flag release;
  std::atomic<bool> action_ended{false};
  std::atomic<bool> queued_ran{false};
  std::atomic<bool> ended_before_termination{false};
  std::atomic<bool> window_there_at_termination{false};
  std::atomic<bool> termination_on_window_thread{true};
  std::atomic<int> terminations{0};
  Run_Window(
      nullptr,
      [&] {
        Gui::Execute([&] {
          started.Set();
          release.Wait();
          action_ended = true;
        });
        ASSERT_TRUE(started.Wait());
        Gui::Close();
        Gui::Close();  // a second close while closing is ignored
        Gui::Execute([&] { queued_ran = true; });
        EXPECT_FALSE(Flag().Wait(100ms));  // give the shut-down time to go wrong
        EXPECT_EQ(terminations, 0) << "the termination routine ran before the action returned";
        release.Set();
      },
      [&] {
        ++terminations;
        ended_before_termination = action_ended.load();
        window_there_at_termination = Gui::Private::Is_Active() && Gui::Private::Main_Window() != nullptr;
        termination_on_window_thread = Gui::Private::Is_Window_Thread();
      });
  EXPECT_EQ(terminations, 1);
  EXPECT_TRUE(ended_before_termination);
  EXPECT_FALSE(queued_ran);
  EXPECT_TRUE(window_there_at_termination);
  EXPECT_FALSE(termination_on_window_thread);
  EXPECT_FALSE(Gui::Private::Is_Active());
  EXPECT_EQ(Gui::Private::Main_Window(), nullptr);
}

TEST(Shut_Down, CallsFromOtherThreadsNeverHang) {
  Gui::Plain_Edit_Box edit;
  Gui::List_View list;
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::thread hammer;
  Run_Window(
      [&] {
        const Gui::Page page = Gui::Add_Page("Control", Gui::Default_Page_Style, nullptr);
        edit = Gui::Plain_Edit_Box::Create(page, "Name", "", nullptr, false, true, 0, 0);
        list = Gui::List_View::Create(
            page, [](int, Gui::Information) { return std::string("row"); }, nullptr, nullptr, nullptr,
            Gui::Click_Kind::Single_Click, false, false);
        list.Add_Column("Rows", 100, Gui::Justification::Left);
      },
      [&] {
        // Keeps changing controls across the close, as the manager thread does.
        hammer = std::thread([&] {
          while (!stop) {
            edit.Set_Text("text " + std::to_string(calls));
            list.Add_Data(calls);
            (void)edit.Contents_Of();
            ++calls;
          }
        });
        while (calls < 50) std::this_thread::yield();
      });
  // The window is gone: late calls return at once and read empty.
  stop = true;
  hammer.join();
  EXPECT_GE(calls, 50);
  edit.Set_Text("late");
  EXPECT_EQ(edit.Contents_Of(), "");
  list.Add_Data(1);
  EXPECT_EQ(list.Selected_Information_From(), Gui::Information_Array{});
  EXPECT_FALSE(Gui::Private::Send([] {}));
  std::thread other([] { EXPECT_FALSE(Gui::Private::Send([] {})); });
  other.join();
}

// A window system that stops answering holds the window thread (in a paint, say). A
// request to end waits for no window thread, and once it is made, a call the window thread
// does not take up is answered without it, so that the end goes on. Here the window thread
// waits until the test lets it go, or 20 s have passed.
TEST(Shut_Down, AWindowThreadThatDoesNotServeDoesNotHoldTheEnd) {
  Flag held;
  Flag let_go;
  std::atomic<bool> window_thread_returned{false};
  std::atomic<bool> answered_while_held{false};
  Run_Window(nullptr, [&] {
    Gui::Private::Post([&] {
      held.Set();
      (void)let_go.Wait(20s);
      window_thread_returned = true;
    });
    ASSERT_TRUE(held.Wait());
    Gui::Close();
    Gui::Set_Status_Line("ending");
    EXPECT_FALSE(Gui::Private::Send([] {}));
    answered_while_held = !window_thread_returned;
    let_go.Set();
  });
  EXPECT_TRUE(answered_while_held);
  EXPECT_FALSE(Gui::Private::Is_Active());
}

// The window system may hold the window thread inside a call it has taken up (a repaint
// that waits for the window system's answer): the call refers to its caller's work, so
// the caller waits. A second after the request to end the toolkit tells so, and the end
// need not wait for that caller. Here the call waits until the test lets it go.
TEST(Shut_Down, ACallerThatTheWindowThreadHoldsIsToldAfterTheRequestToEnd) {
  Flag taken_up;
  Flag let_go;
  Flag returned;
  std::atomic<bool> is_answered{false};
  bool held_before_the_request = true;
  bool is_told = false;
  bool waits_when_told = false;
  Steady::duration told_after{};
  Run_Window(nullptr, [&] {
    std::thread caller([&] {
      is_answered = Gui::Private::Send([&] {
        taken_up.Set();
        (void)let_go.Wait(20s);
      });
      returned.Set();
    });
    if (taken_up.Wait()) {
      held_before_the_request = Gui::Holds_A_Caller();
      const Steady::time_point requested = Steady::now();
      Gui::Close();
      while (!(is_told = Gui::Holds_A_Caller()) && Steady::now() - requested < 5s) {
        std::this_thread::sleep_for(10ms);
      }
      told_after = Steady::now() - requested;
      waits_when_told = !returned.Is_Set();
    }
    let_go.Set();
    caller.join();
  });
  EXPECT_FALSE(held_before_the_request);
  EXPECT_TRUE(is_told);
  EXPECT_GE(told_after, 1s);
  EXPECT_TRUE(waits_when_told);
  EXPECT_TRUE(is_answered);  // the call ran, its caller waited for it
}

TEST(Toolkit, RefusesASecondRunAndAnUndefinedCallback) {
  std::atomic<int> callbacks{0};
  std::atomic<bool> callback_on_window_thread{true};
  Run_Window(
      [&] {
        EXPECT_THROW(Gui::Create("Again", nullptr, 100, 100, 0, 0, false), Gui::Sequence_Error);
        Gui::Define_Callback(nullptr);
        EXPECT_THROW(Gui::Instigate_Callback(), Gui::Sequence_Error);
      },
      [&] {
        Flag ran;
        Gui::Define_Callback([&] {
          callback_on_window_thread = Gui::Private::Is_Window_Thread();
          ++callbacks;
          ran.Set();
        });
        Gui::Instigate_Callback();
        EXPECT_TRUE(ran.Wait());
      });
  EXPECT_EQ(callbacks, 1);
  EXPECT_FALSE(callback_on_window_thread);
}

TEST(Toolkit, TitleAndStatusLine) {
  Run_Window(
      [] {
        EXPECT_EQ(Gui::Name_Of_Application(), "Toolkit Test");
        Gui::Set_Status_Line("Tracking");
      },
      [] {
        Gui::Change_Application_Name("Quorvale 1.5.3 – Süd");
        EXPECT_EQ(Gui::Name_Of_Application(), "Quorvale 1.5.3 – Süd");
        QString title;
        On_Window([&title] { title = Gui::Private::Main_Window()->windowTitle(); });
        EXPECT_EQ(title.toStdString(), "Quorvale 1.5.3 – Süd");
        const Gui::Window_Metrics metrics = Gui::Get_Window_Metrics();
        EXPECT_EQ(metrics.Width, 400);
        EXPECT_EQ(metrics.Height, 600);
        // A line longer than the window never widens it, nor makes it taller: one word is cut,
        // words take more rows of the window's height.
        const auto size = [] {
          QSize answer;
          On_Window([&answer] {
            // The label's new size goes up to the window through a chain of layout requests.
            for (int round = 0; round < 10; ++round) {
              QCoreApplication::sendPostedEvents();
              QCoreApplication::processEvents();
            }
            answer = Gui::Private::Main_Window()->size();
          });
          return answer;
        };
        const QSize before = size();
        Gui::Set_Status_Line(std::string(200, 'x'));
        EXPECT_EQ(size(), before);
        std::string words;
        for (int word = 0; word < 60; ++word) words += "a device answers ";
        Gui::Set_Status_Line(words);
        EXPECT_EQ(size(), before);
      });
}

// The line shows the text last set, also in a later window that starts with an empty line.
TEST(Toolkit, StatusLineShowsTheTextLastSet) {
  const auto shown = [] {
    QString text;
    On_Window([&text] { text = Gui::Private::Main_Window()->findChild<QStatusBar*>()->findChild<QLabel*>()->text(); });
    return text.toStdString();
  };
  for (int window = 0; window < 2; ++window) {
    Run_Window(nullptr, [&shown] {
      Gui::Set_Status_Line("Tracking");
      EXPECT_EQ(shown(), "Tracking");
      Gui::Set_Status_Line("Ready");
      Gui::Set_Status_Line("Ready");
      EXPECT_EQ(shown(), "Ready");
      Gui::Set_Status_Line("Tracking");
      EXPECT_EQ(shown(), "Tracking");
    });
  }
}

TEST(Toolkit, VisibilityOfAWindowRectangle) {
  Run_Window(nullptr, [] {
    EXPECT_TRUE(Gui::Is_Visible(10, 10, 300, 300));
    EXPECT_FALSE(Gui::Is_Visible(-5000, -5000, 300, 300));  // a screen that is gone
    EXPECT_FALSE(Gui::Is_Visible(INT32_MAX - 10, 10, 300, 300));
    EXPECT_TRUE(Gui::Is_Visible(10, 10, 0, 0));
    EXPECT_FALSE(Gui::Is_Visible(Gui::Default_Position, 10, 300, 300));
  });
}

// ---- Pages -------------------------------------------------------------------------------

bool Tabs_Are_Shown() {
  bool shown = false;
  On_Window([&shown] {
    for (auto* tabs : Gui::Private::Central_Area()->findChildren<QTabWidget*>()) shown = tabs->isVisible();
  });
  return shown;
}

Gui::Page Current() {
  Gui::Page page;
  On_Window([&page] { page = Gui::Private::Current_Page(); });
  return page;
}

void Choose_Tab(int index) {
  On_Window([index] {
    for (auto* tabs : Gui::Private::Central_Area()->findChildren<QTabWidget*>()) tabs->setCurrentIndex(index);
  });
}

TEST(Pages, TabsShowFromTheSecondPageAndRunThePageAction) {
  Gui::Page first;
  Gui::Page second;
  Gui::Page third;
  std::atomic<int> first_actions{0};
  std::atomic<int> second_actions{0};
  Gui::Button button_on_first;
  Gui::Button button_on_second;
  Run_Window(
      [&] {
        first = Gui::Add_Page("One", Gui::Default_Page_Style, [&] { ++first_actions; });
        button_on_first = Gui::Button::Create(first, "A", nullptr);
        EXPECT_FALSE(Tabs_Are_Shown());
        second = Gui::Add_Page("Two", Gui::Default_Page_Style, [&] { ++second_actions; });
        button_on_second = Gui::Button::Create(second, "B", nullptr);
        third = Gui::Add_Page("Three", Gui::Default_Page_Style, nullptr);
      },
      [&] {
        EXPECT_TRUE(Tabs_Are_Shown());
        bool visible = true;
        On_Window([&] { visible = Gui::Private::Widget_Of(button_on_second)->isVisible(); });
        EXPECT_FALSE(visible);
        Choose_Tab(1);  // as the user does
        ASSERT_TRUE(Wait_Until_Idle());
        EXPECT_EQ(second_actions, 1);
        EXPECT_EQ(first_actions, 0);  // the first page's action did not run when it was added
        On_Window([&] { visible = Gui::Private::Widget_Of(button_on_second)->isVisible(); });
        EXPECT_TRUE(visible);

        // Removing the current page selects the tab that took its index, without its action.
        Gui::Remove_Page(second);
        ASSERT_TRUE(Wait_Until_Idle());
        EXPECT_EQ(Current(), third);
        Gui::Remove_Page(third);
        EXPECT_EQ(Current(), first);
        EXPECT_FALSE(Tabs_Are_Shown());
        Gui::Select_Page(first);
        ASSERT_TRUE(Wait_Until_Idle());
        EXPECT_EQ(first_actions, 1);
      });
}

// The page change handler runs on the window thread even while the action thread is
// busy and drops the page's own action.
TEST(Pages, ThePageChangeHandlerIsNeverDropped) {
  Gui::Page first;
  Gui::Page second;
  std::vector<Gui::Page> changes;
  std::atomic<int> second_actions{0};
  Flag release;
  Run_Window(
      [&] {
        first = Gui::Add_Page("One", Gui::Default_Page_Style, nullptr);
        second = Gui::Add_Page("Two", Gui::Default_Page_Style, [&] { ++second_actions; });
        Gui::Set_Page_Change_Handler([&](const Gui::Page& page) {
          EXPECT_TRUE(Gui::Private::Is_Window_Thread());
          changes.push_back(page);
        });
      },
      [&] {
        Gui::Execute([&] { release.Wait(); });  // keeps the action thread busy
        Choose_Tab(1);
        Choose_Tab(0);
        Choose_Tab(1);
        release.Set();
        ASSERT_TRUE(Wait_Until_Idle());
        EXPECT_EQ(second_actions, 0);  // dropped while the action thread was busy
        On_Window([&] { EXPECT_EQ(changes, (std::vector<Gui::Page>{second, first, second})); });
      });
}

// An immediate action runs on the window thread at once, also while a callback runs.
TEST(Controls, AnImmediateActionIsNeverDropped) {
  Gui::Button stop;
  std::atomic<int> stops{0};
  std::atomic<int> plain{0};
  Flag release;
  Run_Window(
      [&] {
        const Gui::Page page = Gui::Add_Page("Control", Gui::Default_Page_Style, nullptr);
        stop = Gui::Button::Create(
            page, "Stop", [&] { ++plain; }, 100);
        stop.Set_Immediate_Action([&] {
          EXPECT_TRUE(Gui::Private::Is_Window_Thread());
          ++stops;
        });
      },
      [&] {
        Gui::Execute([&] { release.Wait(); });
        Click(stop);
        Click(stop);
        EXPECT_EQ(stops, 2);
        release.Set();
        ASSERT_TRUE(Wait_Until_Idle());
        EXPECT_EQ(plain, 0);
      });
}

TEST(Pages, APopUpAnswersWithItsButtonAndReturns) {
  Gui::Page control;
  Gui::Page pop_up;
  std::vector<Gui::Pop_Up_Return> answers;
  std::mutex answers_lock;
  Run_Window(
      [&] {
        control = Gui::Add_Page("Control", Gui::Default_Page_Style, nullptr);
        Gui::Button::Create(control, "Goto", nullptr);
        Gui::Add_Page("Other", Gui::Default_Page_Style, nullptr);
        pop_up = Gui::Create(
            Gui::Default_Page_Style,
            [&](Gui::Pop_Up_Return answer) {
              std::lock_guard<std::mutex> guard(answers_lock);
              answers.push_back(answer);
            },
            "Cancel", "OK");
      },
      [&] {
        std::size_t buttons = 0;
        On_Window([&] { buttons = pop_up->Children.size(); });
        ASSERT_EQ(buttons, 2u);
        for (std::size_t index : {0u, 1u}) {
          Gui::Pop_Up(pop_up);
          EXPECT_EQ(Current(), pop_up);
          EXPECT_FALSE(Tabs_Are_Shown());
          QPushButton* button = nullptr;
          On_Window([&] { button = dynamic_cast<QPushButton*>(pop_up->Children[index]->The_Handle.data()); });
          ASSERT_NE(button, nullptr);
          On_Window([&] { button->click(); });
          ASSERT_TRUE(Wait_Until_Idle());
          EXPECT_EQ(Current(), control);
          EXPECT_TRUE(Tabs_Are_Shown());
        }
      });
  EXPECT_EQ(answers, (std::vector<Gui::Pop_Up_Return>{Gui::Pop_Up_Return::Cancel, Gui::Pop_Up_Return::Ok}));
}

}  // namespace
