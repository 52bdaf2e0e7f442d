// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The registered window: its title and its stored position and size; the dialogs.

#include "ui/gui_registered.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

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

TEST(Registered_Window, NeedsAStartUpRoutine) {
  EXPECT_THROW(Gui::Registered::Execute("Quorvale", "1", nullptr, nullptr, {}, false), Gui::Sequence_Error);
}

// ---- Dialogs -------------------------------------------------------------------------

// Presses the button of the message box that will open (on the window thread).
void Answer_With(QMessageBox::StandardButton answer) {
  auto* timer = new QTimer(QApplication::instance());
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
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

}  // namespace
