// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The main window on the screen (Qt's offscreen platform): built by User::Execute, driven
// through its widgets as the user drives them, while a test thread plays the manager and
// the target thread.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <thread>

#include "foundation/application.h"
#include "pointing/parameter.h"
#include "sky/lexicon.h"
#include "tests/ui/toolkit_fixture.h"
#include "tests/ui/window_fixture.h"
#include "ui/user_private.h"

namespace {

using Toolkit_Fixture::On_Window;
using Toolkit_Fixture::Wait_Until_Idle;
using User::Action;
using Window_State = User::Private::Window_State;

template <typename Widget>
Widget* Widget_Of(const Gui::Child& control) {
  return dynamic_cast<Widget*>(Gui::Private::Widget_Of(control));
}

class Main_Window : public Fixture::Window {
 protected:
  // Runs the window; Body runs on a thread of its own once the window is built, then the
  // window is closed.
  void Run(bool expert_mode, const std::function<void()>& body) {
    Enter_With(expert_mode, false);
    User::Set_Message_Box_For_Tests(nullptr);  // real message boxes
    User::Input::Set_Executor_For_Tests({[](User::Input::Command) {},
                                         [](User::Input::Source) { User::Enter_Handling(); },
                                         [] { User::Perform_Stop(); }});
    User::Start();
    std::thread tester;
    User::Execute(
        [&] {
          tester = std::thread([&] {
            body();
            Gui::Close();
          });
        },
        [this](Action item) { Record(item); }, [this] { terminated = true; });
    tester.join();
    User::Finish();
  }
  void Record(Action item) {
    const std::lock_guard<std::mutex> guard(lock);
    actions.push_back(item);
  }
  // Waits (at most a few seconds) until Count actions have come.
  void Wait_For_Actions(std::size_t count) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      {
        const std::lock_guard<std::mutex> guard(lock);
        if (actions.size() >= count) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::vector<Action> Taken() {
    const std::lock_guard<std::mutex> guard(lock);
    std::vector<Action> result;
    result.swap(actions);
    return result;
  }

  template <typename Slot>
  static auto Control_Of(Slot Window_State::*slot) {
    return User::Private::With_State([slot](Window_State& state) { return (state.*slot).Control; });
  }
  static void Click(const Gui::Child& control) {
    On_Window([&control] { Widget_Of<QAbstractButton>(control)->click(); });
    ASSERT_TRUE(Wait_Until_Idle());
  }
  static std::string Text_Of(const Gui::Child& control) {
    std::string text;
    On_Window([&] {
      if (auto* button = Widget_Of<QAbstractButton>(control)) text = button->text().toStdString();
      if (auto* edit = Widget_Of<QLineEdit>(control)) text = edit->text().toStdString();
    });
    return text;
  }
  static bool Is_Enabled(const Gui::Child& control) {
    bool enabled = false;
    On_Window([&] { enabled = Gui::Private::Widget_Of(control)->isEnabled(); });
    return enabled;
  }
  // The texts of the visible rows of the target list.
  static std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    const Gui::List_View list = User::Private::With_State([](Window_State& state) { return state.List; });
    On_Window([&] {
      auto* view = Widget_Of<QTableView>(list);
      if (view->isHidden()) return;
      for (int row = 0; row < view->model()->rowCount(); ++row) {
        rows.push_back(view->model()->index(row, 0).data().toString().toStdString());
      }
    });
    return rows;
  }
  static void Click_Row(int row) {
    const Gui::List_View list = User::Private::With_State([](Window_State& state) { return state.List; });
    On_Window([&] {
      auto* view = Widget_Of<QTableView>(list);
      emit view->clicked(view->model()->index(row, 0));
    });
    ASSERT_TRUE(Wait_Until_Idle());
  }
  // Clicks a row (from 0) with the mouse, as the user does: the list takes the focus and
  // selects the row, then calls its click routine.
  static void Press_Row(int row) {
    const Gui::List_View list = User::Private::With_State([](Window_State& state) { return state.List; });
    On_Window([&] {
      auto* view = Widget_Of<QTableView>(list);
      view->setFocus(Qt::MouseFocusReason);  // the window system's press gives it
      const QPoint point = view->visualRect(view->model()->index(row, 0)).center();
      const QPointF global = view->viewport()->mapToGlobal(QPointF(point));
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(point), global, Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QApplication::sendEvent(view->viewport(), &press);
      QMouseEvent release(QEvent::MouseButtonRelease, QPointF(point), global, Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
      QApplication::sendEvent(view->viewport(), &release);
    });
    ASSERT_TRUE(Wait_Until_Idle());
  }
  // The texts of the highlighted rows, once the window has taken every change handed to it.
  static std::vector<std::string> Highlighted() {
    std::vector<std::string> rows;
    const Gui::List_View list = User::Private::With_State([](Window_State& state) { return state.List; });
    On_Window([&] {
      auto* view = Widget_Of<QTableView>(list);
      QModelIndexList selected = view->selectionModel()->selectedRows();
      std::sort(selected.begin(), selected.end());
      for (const QModelIndex& index : selected) rows.push_back(index.data().toString().toStdString());
    });
    return rows;
  }
  static QAction* Menu_Item(const std::string& menu, const std::string& item) {
    QAction* found = nullptr;
    On_Window([&] {
      auto* window = dynamic_cast<QMainWindow*>(Gui::Private::Main_Window());
      for (QAction* top : window->menuBar()->actions()) {
        if (top->text().toStdString() != menu || top->menu() == nullptr) continue;
        for (QAction* action : top->menu()->actions()) {
          if (action->text().toStdString() == item) found = action;
        }
      }
    });
    return found;
  }
  static void Choose_Tab(int index) {
    On_Window([index] {
      for (auto* tabs : Gui::Private::Central_Area()->findChildren<QTabWidget*>()) tabs->setCurrentIndex(index);
    });
    ASSERT_TRUE(Wait_Until_Idle());
  }
  static int Tab_Count() {
    int count = 0;
    On_Window([&count] {
      for (auto* tabs : Gui::Private::Central_Area()->findChildren<QTabWidget*>()) {
        if (tabs->isVisible()) count = tabs->count();
      }
    });
    return count;
  }
  // Types the text into a box and leaves it, as the user does.
  static void Type_Into(const Gui::Child& box, const std::string& text) {
    On_Window([&] {
      auto* edit = Widget_Of<QLineEdit>(box);
      edit->setText(QString::fromStdString(text));
      QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
      QApplication::sendEvent(edit, &leave);
    });
  }
  // Waits for a message box, answers it and returns its text.
  static std::string Close_Message_Box() {
    std::string text;
    for (int attempt = 0; attempt < 500 && text.empty(); ++attempt) {
      On_Window([&text] {
        if (auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          text = box->text().toStdString();
          box->accept();
        }
      });
      if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }

  // Closes the next message box once it shows and notes its title: a timer of the window
  // thread, so it is to be called there (On_Window while the window runs).
  static void Close_Next_Message_Box(std::string& title) {
    auto* timer = new QTimer(QApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer, &title] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        timer->stop();
        timer->deleteLater();
        title = box->windowTitle().toStdString();
        box->accept();
      }
    });
    timer->start(5);
  }

  std::mutex lock;
  std::vector<Action> actions;
  std::atomic<bool> terminated{false};
};

// Every message box is titled as the window is, "<name> <version>": those of the start,
// shown before the window exists (once titled after the program's file, "quorvale"),
// those while it runs and those of the end. Before the parameters are read, the name is
// the program's.
TEST_F(Main_Window, EveryMessageBoxIsTitledAsTheWindow) {
  User::Set_Message_Box_For_Tests(nullptr);  // real message boxes
  // The program makes its QApplication before anything else, as here.
  static int argc = 1;
  static char name[] = "quorvale";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
  std::vector<std::string> titles(4);
  Parameter::Reset_For_Tests();
  Close_Next_Message_Box(titles[0]);
  User::Show_Error("Quorvale already running");
  Enter_With(false, false);
  Close_Next_Message_Box(titles[1]);
  User::Show_Error("cannot read Telescope.bin");
  std::string window_title;
  Run(false, [&] {
    On_Window([&] {
      window_title = Gui::Private::Main_Window()->windowTitle().toStdString();
      Close_Next_Message_Box(titles[2]);
    });
    User::Show_Error("Incorrect Temperature: warm");
  });
  Close_Next_Message_Box(titles[3]);
  User::Show_Error("cannot write Telescope.bin");
  EXPECT_EQ(titles[0], Application::Name() + " " + Application::Version());
  EXPECT_EQ(window_title, Parameter::Telescope_Name() + " " + Application::Version());
  EXPECT_EQ(titles, (std::vector<std::string>{titles[0], window_title, window_title, window_title}));
}

TEST_F(Main_Window, TheControlPageDrivesTheTelescope) {
  Run(false, [&] {
    EXPECT_EQ(Tab_Count(), 0);  // the Control page alone: no tabs
    EXPECT_EQ(Taken(), (std::vector<Action>{Action::Define_Catalog, Action::Set_Orientation}));
    const Gui::Button goto_park = Control_Of(&Window_State::Goto_Park);
    const Gui::Button stop_synch = Control_Of(&Window_State::Stop_Synch);
    EXPECT_FALSE(Is_Enabled(goto_park));
    EXPECT_FALSE(Is_Enabled(stop_synch));

    // The catalog menu, then the target thread's list.
    QAction* messier = Menu_Item("Catalog", "Messier");
    ASSERT_NE(messier, nullptr);
    On_Window([messier] { messier->trigger(); });
    ASSERT_TRUE(Wait_Until_Idle());
    EXPECT_EQ(Taken(), std::vector<Action>{Action::Define_Catalog});
    User::Clear_Targets();
    Name::Define(Data::Kind::Messier);
    *targets_ = Name::Actual_List();
    Set_Visible(31, true);
    Set_Visible(57, true);
    User::Define(targets_.get());
    const std::string park = "S0 <" + Lexicon::Image_Of(Lexicon::Word::Park_Position) + ">";
    EXPECT_EQ(Rows(), (std::vector<std::string>{park, Name::Image_Of(Id_Of(31)), Name::Image_Of(Id_Of(57))}));

    // The first report chooses the park position; Park and Synch follow the state.
    User::Show(Report(Telescope::State::Ready));
    User::Show(Report(Telescope::State::Ready));
    EXPECT_EQ(Text_Of(goto_park), "Park");
    EXPECT_EQ(Text_Of(stop_synch), "Synch");
    EXPECT_TRUE(Is_Enabled(stop_synch));
    Click(stop_synch);
    Click(goto_park);
    EXPECT_EQ(Taken(), (std::vector<Action>{Action::Synch, Action::Park}));

    // In Ready a row clicked is not the target: the park position stays, as the buttons say.
    clock_.Advance(std::chrono::seconds(1));
    Click_Row(2);
    EXPECT_EQ(Text_Of(Control_Of(&Window_State::Target)), "<" + Lexicon::Image_Of(Lexicon::Word::Park_Position) + ">");
    EXPECT_EQ(Text_Of(goto_park), "Park");
    EXPECT_EQ(Text_Of(stop_synch), "Synch");
    EXPECT_EQ(Taken(), std::vector<Action>{Action::Define_Target});

    // Once the position is established, a row: Goto goes there; while the mount moves Stop
    // stops it through the input queue.
    User::Show(Report(Telescope::State::Stopped));
    Click_Row(2);
    EXPECT_EQ(Text_Of(Control_Of(&Window_State::Target)), Name::Image_Of(Id_Of(57)));
    EXPECT_EQ(Text_Of(goto_park), "Goto");
    Click(goto_park);
    User::Show(Report(Telescope::State::Approaching));
    EXPECT_EQ(Text_Of(stop_synch), "Stop");
    // The progress of the move; a value shown already is not given again, a change is.
    const auto bar_value = [] {
      const Gui::Progress_Bar bar = User::Private::With_State([](Window_State& state) { return state.Progress; });
      int value = -2;
      On_Window([&] { value = Widget_Of<QProgressBar>(bar)->value(); });
      return value;
    };
    for (const int percent : {40, 40, 0, 0, 55}) {
      User::Show(static_cast<User::Percent>(percent));
      EXPECT_EQ(bar_value(), percent);
    }
    // A long callback holds the action thread (the grid computation, say): Stop still works.
    Toolkit_Fixture::Flag release;
    Gui::Execute([&release] { release.Wait(); });
    On_Window([&stop_synch] { Widget_Of<QAbstractButton>(stop_synch)->click(); });
    Wait_For_Actions(3);  // the input thread carries the Stop out
    release.Set();
    EXPECT_EQ(Taken(), (std::vector<Action>{Action::Define_Target, Action::Go_To, Action::Stop}));
  });
  EXPECT_TRUE(terminated);
  EXPECT_TRUE(Contains(Log_Lines(), "User - Teminating"));
  EXPECT_TRUE(Contains(Log_Lines(), "User - Teminated"));
  EXPECT_TRUE(Contains(Log_Lines(), "User - Signal: CLOSE"));
}

// Every line the status line can show is whole in view in the window at its default size:
// each state alone, with each cause of a stop the mount made by itself, with what answers
// at the port of a lost controller, and with each notice of a request not carried out. A
// line wider than the window takes more rows, never more width. The log tells more.
TEST_F(Main_Window, EveryStatusLineFitsTheWindowAtItsDefaultSize) {
  Run(false, [&] {
    struct Shown {
      std::string text;
      QSize needed;  // by the text broken at its words in the line's width, in its font
      QSize room;    // the line's
      bool is_in_the_window = false;
    };
    const auto shown = [] {
      Shown result;
      On_Window([&result] {
        for (int round = 0; round < 10; ++round) {
          QCoreApplication::sendPostedEvents();
          QCoreApplication::processEvents();
        }
        const QWidget* window = Gui::Private::Main_Window();
        const QLabel* line = window->findChild<QStatusBar*>()->findChild<QLabel*>();
        result.text = line->text().toStdString();
        result.room = line->contentsRect().size();
        result.needed = QFontMetrics(line->font())
                            .boundingRect(QRect(0, 0, result.room.width(), 1000), Qt::TextWordWrap, line->text())
                            .size();
        const QRect on_the_window(line->mapTo(window, line->contentsRect().topLeft()), result.room);
        result.is_in_the_window = window->rect().contains(on_the_window);
      });
      return result;
    };
    const auto expect_whole = [&shown] {
      const Shown line = shown();
      EXPECT_EQ(line.text, User::View_For_Tests().Status_Line);
      EXPECT_EQ(Gui::Get_Window_Metrics().Width, 310);  // its frame included
      EXPECT_LE(line.needed.width(), line.room.width()) << '"' << line.text << "\" is cut";
      EXPECT_LE(line.needed.height(), line.room.height()) << '"' << line.text << "\" is cut";
      EXPECT_TRUE(line.is_in_the_window) << '"' << line.text << '"';
    };
    using Device::Port_Finding;
    using Telescope::Stop_Cause;
    Choose_Park_Position();
    for (std::uint8_t value = 0; value <= Telescope::State_Last; ++value) {
      const auto status = static_cast<Telescope::State>(value);
      for (const Stop_Cause cause : {Stop_Cause::None, Stop_Cause::Link_Lost, Stop_Cause::Controller_Error,
                                     Stop_Cause::Not_Planned, Stop_Cause::Drive_Behind}) {
        for (const Port_Finding finding :
             {Port_Finding::Nothing_Known, Port_Finding::No_Answer, Port_Finding::Stranger}) {
          Telescope::Data report = Report(status);
          report.Stopped_By = cause;
          report.At_The_Port = finding;
          User::Show(report);
          expect_whole();
          for (const char* notice : {User::Goto_Not_Executed, User::Park_Not_Executed, User::Synch_Not_Executed}) {
            User::Show_Notice(notice);
            expect_whole();
            User::Signal_Action(Action::Update);  // the next action ends the notice
          }
        }
      }
    }
    // The longest of them, back to a short one: the line takes one row again.
    Telescope::Data report = Report(Telescope::State::Disconnected);
    report.At_The_Port = Port_Finding::Stranger;
    User::Show(report);
    const int rows = shown().room.height();
    User::Show(Report(Telescope::State::Parked));
    const Shown parked = shown();
    EXPECT_EQ(parked.text, "PARKED");
    EXPECT_LT(parked.room.height(), rows);
    EXPECT_GE(parked.room.height(), parked.needed.height());
  });
}

TEST_F(Main_Window, InExpertModeTheDisplayAndSetupPages) {
  Run(true, [&] {
    EXPECT_EQ(Tab_Count(), 3);
    Choose_Park_Position();
    Telescope::Data report = Report(Telescope::State::Tracking);
    report.Target_Direction = Space::Direction_Of(Angle::Of_Degrees(10.0), Angle::Of_Degrees(15.0));
    Choose_Tab(1);
    User::Show(report);
    const auto display = User::Private::With_State([](Window_State& state) { return state.Display; });
    EXPECT_EQ(Text_Of(display[0].Control), "1h00m00.00s");
    EXPECT_EQ(Text_Of(display[5].Control), "+40°00'00.0\"");
    // Later reports: each box shows the value of the last one, also when a value goes and
    // comes back.
    const Space::Direction target = report.Target_Direction;
    for (const auto& [direction, text] : std::vector<std::pair<Space::Direction, std::string>>{
             {target, "1h00m00.00s"}, {Space::Unknown_Direction, ""}, {target, "1h00m00.00s"}}) {
      report.Target_Direction = direction;
      User::Show(report);
      EXPECT_EQ(Text_Of(display[0].Control), text);
      EXPECT_EQ(Text_Of(display[5].Control), "+40°00'00.0\"");
    }

    // On the Setup page keys go to the boxes, not to the hand box.
    Choose_Tab(2);
    const Gui::Plain_Edit_Box autoguiding = Control_Of(&Window_State::Autoguiding_Box);
    On_Window([&] {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
      QApplication::sendEvent(Widget_Of<QLineEdit>(autoguiding), &press);
    });
    EXPECT_FALSE(User::Input::Manager().Has_Command());
    // A wrong entry: a message box, and the box shows the stored value again.
    Type_Into(autoguiding, "150");
    EXPECT_EQ(Close_Message_Box(), "Incorrect Autoguiding Rate: 150");
    ASSERT_TRUE(Wait_Until_Idle());
    EXPECT_EQ(Text_Of(autoguiding), "0%");
    Type_Into(autoguiding, "75 %");
    ASSERT_TRUE(Wait_Until_Idle());
    EXPECT_EQ(Text_Of(autoguiding), "75%");

    // Back on the Control page the keypad moves the mount again.
    Choose_Tab(0);
    On_Window([&] {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_4, Qt::KeypadModifier);
      QApplication::sendEvent(Gui::Private::Main_Window(), &press);
    });
    EXPECT_TRUE(User::Input::Is_Active());
    // Another application takes the keyboard before the key's release: the move ends.
    On_Window([] {
      QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
      QApplication::sendEvent(qApp, &inactive);
    });
    EXPECT_FALSE(User::Input::Is_Active());
  });
  EXPECT_EQ(User::View_For_Tests().Setup.Autoguiding_Rate, 75);
}

// The list changes under the user's eyes: rows come and go as objects rise and set, and
// the list is rebuilt when many do. The row clicked stays highlighted with its object.
TEST_F(Main_Window, TheHighlightStaysWithTheClickedObject) {
  Run(true, [&] {
    Choose_Park_Position();
    Show_List(Data::Kind::Messier, {13, 31, 42, 57});
    const std::string m31 = Name::Image_Of(Id_Of(31));
    Press_Row(2);  // M31
    EXPECT_EQ(User::Target_Name(), m31);
    EXPECT_EQ(Highlighted(), std::vector<std::string>{m31});
    // The pages change (the Setup page's buttons are pressed there): the list stays as it was.
    for (const int tab : {2, 0, 1, 0, 2, 0}) Choose_Tab(tab);
    EXPECT_EQ(Highlighted(), std::vector<std::string>{m31});
    const auto rebuild = [this] {
      User::Clear_Targets();
      Name::Clear_History_For(*targets_);
      User::Define(targets_.get());
    };
    const struct {
      const char* what;
      std::uint32_t number;
      bool visible;
      bool is_rebuilt;
      bool is_highlighted;
    } steps[] = {
        {"a row inserted above", 3, true, false, true},    {"a row removed above", 13, false, false, true},
        {"rebuilt with a row above", 1, true, true, true}, {"rebuilt without one above", 3, false, true, true},
        {"the object sets", 31, false, false, false},      {"the object rises again", 31, true, false, true},
        {"it sets while rebuilt", 31, false, true, false}, {"it rises while rebuilt", 31, true, true, true},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.what);
      Set_Visible(step.number, step.visible);
      if (step.is_rebuilt) {
        rebuild();
      } else {
        User::Update_Targets();
      }
      EXPECT_EQ(Highlighted(), step.is_highlighted ? std::vector<std::string>{m31} : std::vector<std::string>{});
      EXPECT_EQ(User::Target_Name(), m31);
    }
    // The park row, too, stays highlighted when the list is rebuilt.
    Press_Row(0);
    rebuild();
    EXPECT_EQ(Highlighted(), std::vector<std::string>{Rows().front()});
    // A target chosen otherwise (a client's goto) is no row's: none is highlighted.
    Press_Row(1);
    User::Clear_Target();
    EXPECT_EQ(Highlighted(), std::vector<std::string>{});
  });
}

// The three-star alignment through the Setup page's own controls: the Operation box
// chooses it, the operation button takes the stars while the telescope tracks, and the
// keypad's decimal key is the Clear button.
TEST_F(Main_Window, TheSetupPageDrivesTheThreeStarAlignment) {
  Run(true, [&] {
    Choose_Park_Position();
    Choose_Tab(2);
    const Gui::Plain_Combo_Box operation = Control_Of(&Window_State::Operation_Box);
    On_Window([&] {
      auto* combo = Widget_Of<QComboBox>(operation);
      const int index = combo->findText("Align Pole Axis");
      combo->setCurrentIndex(index);
      emit combo->activated(index);
    });
    ASSERT_TRUE(Wait_Until_Idle());
    const Gui::Button operation_button = Control_Of(&Window_State::Operation_Button);
    const Gui::Button next_clear = Control_Of(&Window_State::Next_Clear_Button);
    EXPECT_EQ(Text_Of(operation_button), "Add First");
    EXPECT_FALSE(Is_Enabled(operation_button));
    EXPECT_EQ(Text_Of(next_clear), "Clear");

    clock_.Advance(std::chrono::seconds(1));
    User::Perform_Goto();
    Taken();
    for (const char* text : {"Add First", "Add Second"}) {
      User::Show(Report(Telescope::State::Approaching));
      User::Show(Report(Telescope::State::Tracking));
      EXPECT_EQ(Text_Of(operation_button), text);
      ASSERT_TRUE(Is_Enabled(operation_button));
      Click(operation_button);
    }
    EXPECT_EQ(Text_Of(operation_button), "Add Third");
    EXPECT_TRUE(Is_Enabled(next_clear));
    // Clear on the keypad while the Control page is on show: back to the first star.
    Choose_Tab(0);
    On_Window([] {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Period, Qt::KeypadModifier);
      QApplication::sendEvent(Gui::Private::Main_Window(), &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Period, Qt::KeypadModifier);
      QApplication::sendEvent(Gui::Private::Main_Window(), &release);
    });
    for (int attempt = 0; attempt < 500 && Text_Of(operation_button) != "Add First"; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the key's release is reported a moment later
    }
    ASSERT_TRUE(Wait_Until_Idle());
    EXPECT_EQ(Text_Of(operation_button), "Add First");
    EXPECT_FALSE(Is_Enabled(next_clear));
    EXPECT_EQ(User::View_For_Tests().The_Alignment_Star, User::Alignment_Star::First_Star);
  });
}

}  // namespace
