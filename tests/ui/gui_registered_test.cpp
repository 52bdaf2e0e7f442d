// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The registered window: its title and its stored position and size; the dialogs.

#include "ui/gui_registered.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <sstream>

#include "foundation/application.h"
#include "foundation/persistent.h"
#include "tests/foundation/scratch.h"
#include "toolkit_fixture.h"

namespace {

using namespace Toolkit_Fixture;

// A scratch home with the data folder found in it.
struct Scratch_Home : Fixture::Scratch {
  Scratch_Home() { Application::Start(); }
};

std::string Metrics_File() { return Persistent_Storage::Filename_Of("Metrics"); }

std::string Bytes_Of(const Gui::Window_Metrics& metrics) {
  std::string bytes;
  for (const std::int32_t value : {metrics.X_Position, metrics.Y_Position, metrics.Width, metrics.Height}) {
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(static_cast<std::uint32_t>(value) >> shift);
  }
  return bytes;
}

// Runs the registered window; Body runs on a thread of its own and closes the window.
void Run_Registered(const Gui::Window_Metrics& initial, const std::function<void()>& body,
                    std::string* title = nullptr) {
  std::thread tester;
  Gui::Registered::Execute(
      "Quorvale", "1.5.3",
      [&] {
        if (title) *title = Gui::Name_Of_Application();
        tester = std::thread([&] {
          body();
          Gui::Close();
        });
      },
      nullptr, initial, false);
  tester.join();
}

TEST(Registered_Window, FirstRunStoresTheLastRectangle) {
  Scratch_Home scratch;
  std::string title;
  Gui::Window_Metrics last;
  Run_Registered(
      {0, 0, 310, 800},
      [&] {
        Gui::Set_Window_Metrics(30, 40, 350, 500);
        last = Gui::Get_Window_Metrics();
      },
      &title);
  EXPECT_EQ(title, "Quorvale 1.5.3");
  EXPECT_EQ(last, (Gui::Window_Metrics{30, 40, 350, 500}));
  EXPECT_EQ(Fixture::Content_Of(Metrics_File()), Bytes_Of(last));

  // The next run opens there.
  Gui::Window_Metrics reopened;
  Run_Registered({0, 0, 310, 800}, [&] { reopened = Gui::Get_Window_Metrics(); });
  EXPECT_EQ(reopened, last);
}

TEST(Registered_Window, AMaximizedWindowKeepsTheStoredRectangle) {
  Scratch_Home scratch;
  const Gui::Window_Metrics stored{20, 25, 330, 420};
  scratch.Write("home/.Silver Pelican/Quorvale/Data/Metrics.bin", Bytes_Of(stored));
  ASSERT_TRUE(std::filesystem::exists(Metrics_File()));
  bool was_maximized = false;
  Run_Registered({0, 0, 310, 800}, [&] {
    On_Window([] { Gui::Private::Main_Window()->showMaximized(); });
    was_maximized = Gui::Application_Is_Maximized();
  });
  EXPECT_TRUE(was_maximized);
  EXPECT_EQ(Fixture::Content_Of(Metrics_File()), Bytes_Of(stored));
}

TEST(Registered_Window, ADamagedFileGivesTheInitialMetrics) {
  for (const std::string& damaged : {std::string("\x01\x02\x03", 3), Bytes_Of({10, 10, -5, 300})}) {
    Scratch_Home scratch;
    scratch.Write("home/.Silver Pelican/Quorvale/Data/Metrics.bin", damaged);
    Gui::Window_Metrics opened;
    Run_Registered({15, 16, 317, 418}, [&] { opened = Gui::Get_Window_Metrics(); });
    EXPECT_EQ(opened, (Gui::Window_Metrics{15, 16, 317, 418}));
    EXPECT_EQ(Fixture::Content_Of(Metrics_File()), Bytes_Of(opened));
  }
}

TEST(Registered_Window, AStoredPlaceOffEveryScreenLetsTheSystemPlaceTheWindow) {
  Scratch_Home scratch;
  scratch.Write("home/.Silver Pelican/Quorvale/Data/Metrics.bin", Bytes_Of({-9000, -9000, 320, 410}));
  Gui::Window_Metrics opened;
  Run_Registered({0, 0, 310, 800}, [&] { opened = Gui::Get_Window_Metrics(); });
  EXPECT_TRUE(Gui::Is_Visible(opened.X_Position, opened.Y_Position, opened.Width, opened.Height));
  EXPECT_EQ(opened.Width, 320);
  EXPECT_EQ(opened.Height, 410);
}

// The available area of the screen the window is on.
Gui::Window_Metrics Screen_Area() {
  Gui::Window_Metrics area;
  On_Window([&area] {
    const QRect geometry = Gui::Private::Main_Window()->screen()->availableGeometry();
    area = {geometry.x(), geometry.y(), geometry.width(), geometry.height()};
  });
  return area;
}

bool Lies_Within(const Gui::Window_Metrics& window, const Gui::Window_Metrics& area) {
  return window.Width > 0 && window.Height > 0 && window.X_Position >= area.X_Position &&
         window.Y_Position >= area.Y_Position &&
         std::int64_t{window.X_Position} + window.Width <= std::int64_t{area.X_Position} + area.Width &&
         std::int64_t{window.Y_Position} + window.Height <= std::int64_t{area.Y_Position} + area.Height;
}

// A damaged or edited file must not open a window larger than the screen: the window
// system would keep its picture, gigabytes for 100000 pixels square.
TEST(Registered_Window, StoredMetricsAreBroughtWithinTheScreen) {
  const Gui::Window_Metrics cases[] = {
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
      {0, 0, 100000, 100000},
      {100, 50, 5000, 320},    // wider than the screen
      {-200, -100, 300, 400},  // partly above and left of it
      {700, 500, 300, 400},    // partly below and right of it
      {-9000, -9000, 100000, 100000},
  };
  for (const bool is_maximized : {false, true}) {
    for (const Gui::Window_Metrics& stored : cases) {
      SCOPED_TRACE(::testing::Message() << stored.X_Position << ", " << stored.Y_Position << ", " << stored.Width
                                        << " x " << stored.Height << (is_maximized ? ", maximized" : ""));
      Scratch_Home scratch;
      scratch.Write("home/.Silver Pelican/Quorvale/Data/Metrics.bin", Bytes_Of(stored));
      Gui::Window_Metrics opened;
      Gui::Window_Metrics area;
      Run_Registered({15, 16, 317, 418}, [&] {
        opened = Gui::Get_Window_Metrics();
        area = Screen_Area();
        if (is_maximized) On_Window([] { Gui::Private::Main_Window()->showMaximized(); });
      });
      EXPECT_TRUE(Lies_Within(opened, area))
          << opened.X_Position << ", " << opened.Y_Position << ", " << opened.Width << " x " << opened.Height;
      EXPECT_EQ(opened.Width, std::min(stored.Width, area.Width));
      EXPECT_EQ(opened.Height, std::min(stored.Height, area.Height));
      // Only a rectangle within the screen is written back.
      std::string written = Fixture::Content_Of(Metrics_File());
      ASSERT_EQ(written.size(), 16u);
      Gui::Window_Metrics back;
      std::istringstream stream(written);
      Gui::Read_Binary(stream, back);
      EXPECT_TRUE(Lies_Within(back, area))
          << back.X_Position << ", " << back.Y_Position << ", " << back.Width << " x " << back.Height;
      if (!is_maximized) {
        EXPECT_EQ(back, opened);
      }
    }
  }
}

TEST(Registered_Window, NeedsAStartUpRoutine) {
  EXPECT_THROW(Gui::Registered::Execute("Quorvale", "1", nullptr, nullptr, {}, false), Gui::Sequence_Error);
}

// ---- Dialogs -------------------------------------------------------------------------

// Presses the button of the message box that will open (on the window thread), after
// Seen has looked at the box.
void Answer_With(QMessageBox::StandardButton answer, const std::function<void(const QMessageBox&)>& seen = {}) {
  auto* timer = new QTimer(QApplication::instance());
  QObject::connect(timer, &QTimer::timeout, [timer, answer, seen] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      if (seen) seen(*box);
      box->button(answer)->click();
    }
  });
  timer->start(5);
}

TEST(Dialogs, AQuestionIsConfirmedOnlyByYes) {
  std::vector<bool> answers;
  Run_Window(nullptr, [&] {
    for (const auto answer : {QMessageBox::Yes, QMessageBox::No}) {
      On_Window([answer] { Answer_With(answer); });
      answers.push_back(Gui::Is_Confirmed("Park the telescope?"));
    }
    On_Window([] { Answer_With(QMessageBox::Ok); });
    Gui::Message_Box("Controller not found", true);
    Gui::Beep(Gui::Sound::Standard_Sound);
  });
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

// A message may quote what the user wrote: it is shown as it stands, never taken for
// markup ("<I 1 2 3>" is no italics tag).
TEST(Dialogs, AMessageShowsItsTextAsItStands) {
  const std::string message = "Incorrect Line <I 1 2 3> in Data.txt";
  std::vector<std::pair<Qt::TextFormat, std::string>> shown;
  const auto seen = [&shown](const QMessageBox& box) {
    shown.emplace_back(box.textFormat(), box.text().toStdString());
  };
  Run_Window(nullptr, [&] {
    On_Window([&] { Answer_With(QMessageBox::Ok, seen); });
    Gui::Message_Box(message, true);
    On_Window([&] { Answer_With(QMessageBox::Yes, seen); });
    EXPECT_TRUE(Gui::Is_Confirmed(message));
  });
  const std::pair<Qt::TextFormat, std::string> plain{Qt::PlainText, message};
  EXPECT_EQ(shown, (std::vector<std::pair<Qt::TextFormat, std::string>>{plain, plain}));
}

}  // namespace
