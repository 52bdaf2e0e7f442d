// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The toolkit's run: its threads, the hand-off to the action thread, the window
// thread's dispatcher, the main window with its pages and their layout.

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/log.h"
#include "foundation/os_application.h"
#include "foundation/semaphore.h"
#include "ui/gui_private.h"

namespace Gui {

void Display_Page(const Page& the_page);

namespace {

// ---- The hand-off to the action thread ---------------------------------------------

// At most one routine is pending or running; a routine offered meanwhile is dropped.
// A pending request without a routine ends the action thread.
class Action_Monitor {
 public:
  void Put(const Action_Routine& the_action) {
    if (!the_action) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (!is_enabled_) return;
    next_action_ = the_action;
    next_click_ = nullptr;
    Make_Pending();
  }
  void Put(const Click_Routine& the_click, Information the_information) {
    if (!the_click) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (!is_enabled_) return;
    next_action_ = nullptr;
    next_click_ = the_click;
    next_information_ = the_information;
    Make_Pending();
  }
  void Finish() {
    std::lock_guard<std::mutex> guard(lock_);
    next_action_ = nullptr;
    next_click_ = nullptr;
    Make_Pending();
  }
  void Enable() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!is_finished_) is_enabled_ = true;
  }
  void Get(Action_Routine& the_action, Click_Routine& the_click, Information& the_information) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return is_pending_; });
    the_action = std::move(next_action_);
    the_click = std::move(next_click_);
    the_information = next_information_;
    next_action_ = nullptr;
    next_click_ = nullptr;
    is_pending_ = false;
  }
  bool Is_Idle() {
    std::lock_guard<std::mutex> guard(lock_);
    return is_enabled_ && !is_pending_;
  }
  void Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    next_action_ = nullptr;
    next_click_ = nullptr;
    is_enabled_ = true;
    is_pending_ = false;
    is_finished_ = false;
  }

 private:
  void Make_Pending() {
    is_pending_ = true;
    is_enabled_ = false;
    if (!next_action_ && !next_click_) is_finished_ = true;
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  Action_Routine next_action_;
  Click_Routine next_click_;
  Information next_information_ = No_Information;
  bool is_enabled_ = true;
  bool is_pending_ = false;
  bool is_finished_ = false;  // nothing is accepted after Finish
};

// ---- The window ----------------------------------------------------------------------

void Note_Private_Window_Metrics();

class Main_Window_Widget : public QMainWindow {
 public:
  QSize Pending_Outer_Size;  // an outer size to set once the frame is known

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override {
    QMainWindow::moveEvent(event);
    Adjust_To_Frame();
    Note_Private_Window_Metrics();
  }
  void resizeEvent(QResizeEvent* event) override {
    QMainWindow::resizeEvent(event);
    Adjust_To_Frame();
    Note_Private_Window_Metrics();
  }

 private:
  // The stored size is the outer one; Qt sizes the inside. Once the window system has
  // put its frame around the window, the inside is made smaller by the frame, so that a
  // window does not grow by its frame with every run.
  void Adjust_To_Frame() {
    if (!Pending_Outer_Size.isValid() || isMaximized() || isMinimized()) return;
    const QSize frame = frameGeometry().size() - size();
    if (frame.isEmpty()) return;
    const QSize inside = Pending_Outer_Size - frame;
    Pending_Outer_Size = QSize();
    if (inside.width() > 0 && inside.height() > 0) resize(inside);
  }
};

class Area_Widget : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    Private::Redraw_Main_Window();
  }
};

// ---- Toolkit state ---------------------------------------------------------------------

// How long a call waits for the window thread once the end has been requested.
constexpr auto Unserved_Limit = std::chrono::seconds(1);

struct Call {
  const std::function<void()>* Work = nullptr;
  enum class State { Pending, Running, Done, Cancelled } The_State = State::Pending;
};

struct Toolkit {
  std::mutex lock;  // the dispatcher, the termination request, the names and the rectangle
  std::condition_variable changed;
  std::atomic<bool> is_active{false};
  bool is_running = false;  // from Create until Execute has cleaned up
  std::vector<std::shared_ptr<Call>> pending;

  bool termination_requested = false;
  bool termination_abandoned = false;
  bool holds_a_caller = false;  // a call taken up has not ended within Unserved_Limit of the request
  bool is_terminated = false;
  QEventLoop* loop = nullptr;

  Action_Routine termination_routine;
  Action_Routine callback_routine;
  Page_Change_Handler page_change_handler;  // window thread
  std::thread action_thread;
  std::thread termination_thread;
  Semaphore::Binary action_thread_ended;
  Action_Monitor action;

  std::string application_name;
  Window_Metrics private_window_rectangle;

  QPointer<Main_Window_Widget> window;
  QPointer<Area_Widget> area;
  QPointer<QLabel> status_text;
  std::optional<std::string> status_shown;  // under lock: the status line's text, once set
  QPointer<QTabWidget> tabs;
  QFont font;
  QFont proportional_font;  // for list views that ask for it
  double scale = 1.0;
  int box_height = 24;

  std::atomic<int> next_child_id{100};
  std::atomic<int> next_menu_item_id{1000};

  // Pages (window thread).
  std::vector<Page> tab_pages;  // the tabbed pages in tab order
  Page current_page;
  std::weak_ptr<Child_Information> active_child;
};

Toolkit& The_Toolkit() {
  static Toolkit* the_toolkit = new Toolkit;  // lives as long as the process: threads may ask late
  return *the_toolkit;
}

void Name_Thread(const char* name) { pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str()); }

void Note_Private_Window_Metrics() {
  Toolkit& toolkit = The_Toolkit();
  if (!toolkit.window) return;
  const QRect frame = toolkit.window->frameGeometry();
  std::lock_guard<std::mutex> guard(toolkit.lock);
  toolkit.private_window_rectangle = {frame.x(), frame.y(), frame.width(), frame.height()};
}

void Run_Guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    Log::Write("Mainwindowproc", std::current_exception());
  }
}

void Run_Call(const std::shared_ptr<Call>& call) {
  Toolkit& toolkit = The_Toolkit();
  {
    std::lock_guard<std::mutex> guard(toolkit.lock);
    if (call->The_State != Call::State::Pending) return;
    call->The_State = Call::State::Running;
  }
  Run_Guarded(*call->Work);
  {
    std::lock_guard<std::mutex> guard(toolkit.lock);
    call->The_State = Call::State::Done;
    std::erase(toolkit.pending, call);
  }
  toolkit.changed.notify_all();
}

// From now on nothing is served: calls that wait are answered at once. With the lock held.
void Deactivate_Locked(Toolkit& toolkit) {
  toolkit.is_active = false;
  for (const auto& call : toolkit.pending) {
    if (call->The_State == Call::State::Pending) call->The_State = Call::State::Cancelled;
  }
  toolkit.pending.clear();
}

void Deactivate() {
  Toolkit& toolkit = The_Toolkit();
  {
    std::lock_guard<std::mutex> guard(toolkit.lock);
    Deactivate_Locked(toolkit);
  }
  toolkit.changed.notify_all();
}

// The start of the shut-down; only the first request counts.
void Request_Termination() {
  Toolkit& toolkit = The_Toolkit();
  {
    std::lock_guard<std::mutex> guard(toolkit.lock);
    if (toolkit.termination_requested) return;
    toolkit.termination_requested = true;
  }
  toolkit.changed.notify_all();
}

void Main_Window_Widget::closeEvent(QCloseEvent* event) {
  // The window closes only at the end of the shut-down it starts here.
  event->ignore();
  Request_Termination();
}

void Do_Terminate() {
  Toolkit& toolkit = The_Toolkit();
  std::lock_guard<std::mutex> guard(toolkit.lock);
  toolkit.is_terminated = true;
  if (toolkit.loop != nullptr) QMetaObject::invokeMethod(toolkit.loop, "quit", Qt::QueuedConnection);
  toolkit.changed.notify_all();
}

void Action_Handler() {
  Name_Thread("the_action_handler");
  Toolkit& toolkit = The_Toolkit();
  for (;;) {
    Action_Routine the_action;
    Click_Routine the_click;
    Information the_information = No_Information;
    toolkit.action.Get(the_action, the_click, the_information);
    if (!the_action && !the_click) break;
    // A failing routine is logged; the thread goes on with the next one, so that a
    // later shut-down still finds it.
    try {
      if (the_action) {
        the_action();
      } else {
        the_click(the_information);
      }
    } catch (...) {
      Log::Write("Action_Handler", std::current_exception());
    }
    toolkit.action.Enable();
  }
  toolkit.action_thread_ended.Signal();
}

void User_Close() {
  Toolkit& toolkit = The_Toolkit();
  Private::Send([&toolkit] {
    Deactivate();
    Private::Remove_Hooks();
    if (toolkit.window) {
      toolkit.window->hide();
      toolkit.window->deleteLater();
    }
  });
}

void Termination_Handler() {
  Name_Thread("the_termination_handler");
  Toolkit& toolkit = The_Toolkit();
  {
    std::unique_lock<std::mutex> guard(toolkit.lock);
    toolkit.changed.wait(guard, [&toolkit] { return toolkit.termination_requested || toolkit.termination_abandoned; });
    if (!toolkit.termination_requested) return;
  }
  try {
    toolkit.action.Finish();
    toolkit.action_thread_ended.Wait();
    if (toolkit.termination_routine) toolkit.termination_routine();
  } catch (...) {
    Log::Write("Termination_Handler", std::current_exception());
  }
  try {
    User_Close();
  } catch (...) {
    Log::Write("Termination_Handler", std::current_exception());
  }
  Do_Terminate();
}

std::atomic<Status_Routine> the_lost_status{nullptr};

// At exit while the window is served: Qt's end for a broken window system connection.
void End_Without_Window_System() {
  Toolkit& toolkit = The_Toolkit();
  {
    std::lock_guard<std::mutex> guard(toolkit.lock);
    if (toolkit.loop == nullptr) return;  // a normal end: the window is no longer served
  }
  Close();
  // Not on one of the toolkit's own threads: that one would wait for itself.
  for (std::thread* thread : {&toolkit.termination_thread, &toolkit.action_thread}) {
    if (thread->joinable() && thread->get_id() != std::this_thread::get_id()) thread->join();
  }
  const Status_Routine status = the_lost_status.load();
  std::_Exit(status == nullptr ? EXIT_FAILURE : status());
}

void Ensure_Application() {
  if (QCoreApplication::instance() != nullptr) return;
  if (::syscall(SYS_gettid) != ::getpid()) QV_RAISE(Sequence_Error);
  static int argc = 1;
  static char name[] = "quorvale";
  static char* argv[] = {name, nullptr};
  static QApplication* the_application = new QApplication(argc, argv);
  (void)the_application;
}

QFont Toolkit_Font(double scale) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setFamilies({"Consolas", "DejaVu Sans Mono", "Liberation Mono", font.family()});
  font.setStyleHint(QFont::Monospace);
  // 15 pixels: a character of the monospaced face is 9 pixels wide, the width that the
  // clients' size estimates (Text_Size_Of) count with.
  font.setPixelSize(static_cast<int>(std::lround(15 * scale)));
  return font;
}

// The proportional face of the same size, for long texts in lists.
QFont Proportional_Font(double scale) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setFamilies({"Segoe UI", "DejaVu Sans", "Liberation Sans", font.family()});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(static_cast<int>(std::lround(15 * scale)));
  return font;
}

void Make_Window(const std::string& application_name, int width, int height, int x, int y, bool always_topmost) {
  Toolkit& toolkit = The_Toolkit();
  QScreen* screen = QGuiApplication::primaryScreen();
  toolkit.scale = screen != nullptr ? std::max(1.0, screen->logicalDotsPerInch() / 96.0) : 1.0;
  toolkit.font = Toolkit_Font(toolkit.scale);
  toolkit.proportional_font = Proportional_Font(toolkit.scale);
  toolkit.box_height = Private::Unscaled(QFontMetrics(toolkit.font).height()) + 8;

  auto* window = new Main_Window_Widget;
  toolkit.window = window;
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->setWindowTitle(Private::Wide_Of(application_name));
  const QIcon icon = QIcon::fromTheme(QString::fromStdString(Os::Application::Name()));
  if (!icon.isNull()) window->setWindowIcon(icon);
  if (always_topmost) window->setWindowFlag(Qt::WindowStaysOnTopHint, true);

  auto* area = new Area_Widget(window);
  toolkit.area = area;
  window->setCentralWidget(area);

  auto* status_line = new QStatusBar(window);
  // No size grip: the line has the window's whole width (the frame resizes the window).
  status_line->setSizeGripEnabled(false);
  auto* status_text = new QLabel(status_line);
  status_text->setFont(toolkit.font);
  // A line longer than the window must not widen it (its size is kept): it is broken at its
  // words into as many rows as it takes, so that the whole text stays in view, and the line
  // grows upwards into the area meanwhile (the word wrap asks for the height at the width).
  status_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  status_text->setWordWrap(true);
  status_line->addWidget(status_text, 1);
  window->setStatusBar(status_line);
  toolkit.status_text = status_text;
  {
    std::lock_guard<std::mutex> guard(toolkit.lock);
    toolkit.status_shown.reset();
  }

  // The tab control: tabs over empty pages; the controls lie on top of it.
  auto* tabs = new QTabWidget(area);
  tabs->setFont(toolkit.font);
  tabs->hide();
  toolkit.tabs = tabs;
  QObject::connect(tabs, &QTabWidget::currentChanged, [](int index) {
    Toolkit& toolkit = The_Toolkit();
    if (!toolkit.is_active || index < 0 || index >= static_cast<int>(toolkit.tab_pages.size())) return;
    Display_Page(toolkit.tab_pages[static_cast<std::size_t>(index)]);
  });

  window->menuBar()->setFont(toolkit.font);

  const bool has_size = width > 0 && height > 0;
  const bool has_place = x != Default_Position && y != Default_Position && Is_Visible(x, y, width, height);
  if (has_size) {
    window->resize(width, height);
    window->Pending_Outer_Size = QSize(width, height);
  } else {
    window->resize(Private::Scaled(640), Private::Scaled(480));
  }
  if (has_place) window->move(x, y);
  window->show();
  Note_Private_Window_Metrics();
}

}  // namespace

// ---- The page machinery (window thread) --------------------------------------------------

namespace {

void Make_Visible(const std::shared_ptr<Child_Information>& the_child, bool is_visible) {
  if (the_child->The_Handle) the_child->The_Handle->setVisible(is_visible);
}

// Shows or hides the windows of a page's controls; hidden controls stay hidden.
void Show_Controls(const Page& the_page, bool is_visible) {
  if (!the_page) return;
  for (const auto& child : the_page->Children) Make_Visible(child, is_visible && !child->Is_Hidden);
}

int Index_Of(const Page& the_page) {
  const auto& pages = The_Toolkit().tab_pages;
  const auto found = std::find(pages.begin(), pages.end(), the_page);
  return found == pages.end() ? 0 : static_cast<int>(found - pages.begin());
}

}  // namespace

void Display_Page(const Page& the_page) {
  Toolkit& toolkit = The_Toolkit();
  Show_Controls(toolkit.current_page, false);
  toolkit.current_page = the_page;
  Show_Controls(the_page, true);
  Private::Redraw_Main_Window();
  if (toolkit.page_change_handler) {
    try {
      toolkit.page_change_handler(the_page);
    } catch (...) {
      Log::Write("Gui - page change handler", std::current_exception());
    }
  }
  if (the_page && the_page->The_Action) toolkit.action.Put(the_page->The_Action);
}

namespace Private {

bool Is_Active() { return The_Toolkit().is_active; }

bool Action_Is_Idle() { return The_Toolkit().action.Is_Idle(); }

bool Is_Window_Thread() {
  const QCoreApplication* application = QCoreApplication::instance();
  return application != nullptr && QThread::currentThread() == application->thread();
}

bool Send(const std::function<void()>& work) {
  Toolkit& toolkit = The_Toolkit();
  if (Is_Window_Thread()) {
    if (!toolkit.is_active) return false;
    Run_Guarded(work);
    return true;
  }
  auto call = std::make_shared<Call>();
  call->Work = &work;
  {
    std::lock_guard<std::mutex> guard(toolkit.lock);
    if (!toolkit.is_active) return false;
    toolkit.pending.push_back(call);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [call] { Run_Call(call); }, Qt::QueuedConnection);
  }
  std::unique_lock<std::mutex> guard(toolkit.lock);
  const auto is_answered = [&call] {
    return call->The_State == Call::State::Done || call->The_State == Call::State::Cancelled;
  };
  toolkit.changed.wait(guard, [&] { return is_answered() || toolkit.termination_requested; });
  // Once the end is requested, the end must not wait on a window thread that a window
  // system holds (in a paint, say): a call it has not taken up within the limit is
  // answered false, and so is every later one.
  if (!toolkit.changed.wait_for(guard, Unserved_Limit, is_answered)) {
    if (call->The_State == Call::State::Pending) {
      Deactivate_Locked(toolkit);
      guard.unlock();
      toolkit.changed.notify_all();
      Log::Write("Gui - the window thread does not serve: the window is given up");
      return false;
    }
    // A call the window thread runs refers to the caller's work: the caller waits for it,
    // for ever when the window system holds it there (Holds_A_Caller).
    const bool is_first = !toolkit.holds_a_caller;
    toolkit.holds_a_caller = true;
    if (is_first) {
      guard.unlock();
      Log::Write("Gui - the window thread does not end a call: its caller waits");
      guard.lock();
    }
  }
  toolkit.changed.wait(guard, is_answered);
  return call->The_State == Call::State::Done;
}

void Post(std::function<void()> work) {
  Toolkit& toolkit = The_Toolkit();
  if (Is_Window_Thread()) {
    if (toolkit.is_active) Run_Guarded(work);
    return;
  }
  auto owned = std::make_shared<std::function<void()>>(std::move(work));
  std::lock_guard<std::mutex> guard(toolkit.lock);
  if (!toolkit.is_active) return;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [owned] {
        // The lock orders this thread after the one that handed the work over.
        { const std::lock_guard<std::mutex> order(The_Toolkit().lock); }
        if (The_Toolkit().is_active) Run_Guarded(*owned);
      },
      Qt::QueuedConnection);
}

QWidget* Main_Window() { return The_Toolkit().window.data(); }
QWidget* Central_Area() { return The_Toolkit().area.data(); }
const QFont& Control_Font() { return The_Toolkit().font; }
const QFont& Proportional_Control_Font() { return The_Toolkit().proportional_font; }
double Scale() { return The_Toolkit().scale; }
int Box_Height() { return The_Toolkit().box_height; }
int Next_Child_Id() { return The_Toolkit().next_child_id++; }
int Next_Menu_Item_Id() { return The_Toolkit().next_menu_item_id++; }
int Scaled(int pixels) { return static_cast<int>(std::lround(pixels * Scale())); }
int Unscaled(int pixels) { return static_cast<int>(std::lround(pixels / Scale())); }

const Page& Current_Page() { return The_Toolkit().current_page; }

void Note_Active_Child(const std::shared_ptr<Child_Information>& the_child) { The_Toolkit().active_child = the_child; }
std::shared_ptr<Child_Information> Active_Child() { return The_Toolkit().active_child.lock(); }

void Reset_Pages() {
  Toolkit& toolkit = The_Toolkit();
  toolkit.tab_pages.clear();
  toolkit.current_page = nullptr;
  toolkit.active_child.reset();
}

void Redraw_Main_Window() {
  Toolkit& toolkit = The_Toolkit();
  if (!toolkit.is_active || !toolkit.area || !toolkit.window) return;
  const int width = toolkit.area->width();
  const int height = toolkit.area->height();
  Layout::Rectangle area{0, 0, Unscaled(width), Unscaled(height)};
  const int status_height = toolkit.window->statusBar() ? Unscaled(toolkit.window->statusBar()->height()) : 0;

  const Page& page = toolkit.current_page;
  const bool shows_tabs = toolkit.tab_pages.size() > 1 && page && page->Is_Tabbed;
  if (shows_tabs) {
    toolkit.tabs->setGeometry(0, 0, width, height);
    toolkit.tabs->show();
    toolkit.tabs->lower();
    // The display area inside the tab control's frame.
    const int frame = toolkit.tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2;
    const int top = toolkit.tabs->tabBar()->sizeHint().height() + frame;
    area = Layout::Rectangle{Unscaled(frame), Unscaled(top), Unscaled(width - frame), Unscaled(height - frame)};
  } else {
    toolkit.tabs->hide();
  }
  if (!page) return;

  std::vector<Layout::Control> controls;
  std::vector<const Child_Information*> placed;
  for (const auto& child : page->Children) {
    if (child->Is_Hidden || child->Is_Buddy) continue;
    Layout::Control control;
    control.Kind = child->The_Kind;
    control.Size = child->The_Title_Size;
    if (const auto& title = child->Buddy_Child) {
      control.Title =
          title->The_Kind == Child_Kind::Check_Box_Child ? Layout::Title_Kind::Check_Box : Layout::Title_Kind::Static;
      control.Title_Size = title->The_Title_Size;
      control.Title_Text_Width = Unscaled(QFontMetrics(toolkit.font).horizontalAdvance(title->Initial_Title));
    }
    controls.push_back(control);
    placed.push_back(child.get());
  }
  Layout::Page_Facts facts;
  facts.Style = page->The_Style;
  facts.Minimum_Button_Width = page->Minimum_Button_Width;
  facts.Last_Button_Width = page->Last_Button_Width;
  facts.Total_Button_Width = page->Total_Button_Width;
  facts.Population = page->Population;
  const auto placements = Layout::Arrangement_Of(facts, controls, area, status_height, toolkit.box_height);

  const auto to_screen = [](const Layout::Box& box) {
    return QRect(Scaled(box.X), Scaled(box.Y), Scaled(box.Width), Scaled(box.Height));
  };
  for (std::size_t index = 0; index < placed.size(); ++index) {
    const Child_Information& child = *placed[index];
    Layout::Box box = placements[index].Control;
    // A combo box's list drops down by itself: the box is as high as an edit box.
    if (child.The_Kind == Child_Kind::Combo_Box_Child && box.Height != 0) box.Height = toolkit.box_height;
    if (child.The_Handle) {
      child.The_Handle->setGeometry(to_screen(box));
      child.The_Handle->raise();
    }
    if (child.Buddy_Child && child.Buddy_Child->The_Handle) {
      child.Buddy_Child->The_Handle->setGeometry(to_screen(placements[index].Title));
      child.Buddy_Child->The_Handle->raise();
    }
  }
  if (const auto focus = page->Keyboard_Focus.lock(); focus && focus->The_Handle) focus->The_Handle->setFocus();
}

}  // namespace Private

// ---- The toolkit's run ----------------------------------------------------------------

void Create(const std::string& application_name, const Action_Routine& termination_routine, int window_width,
            int window_height, int window_x_position, int window_y_position, bool always_topmost) {
  Ensure_Application();
  if (!Private::Is_Window_Thread()) QV_RAISE(Sequence_Error);
  Toolkit& toolkit = The_Toolkit();
  {
    std::lock_guard<std::mutex> guard(toolkit.lock);
    if (toolkit.is_running) QV_RAISE(Sequence_Error);
    toolkit.is_running = true;
    toolkit.termination_requested = false;
    toolkit.termination_abandoned = false;
    toolkit.holds_a_caller = false;
    toolkit.is_terminated = false;
    toolkit.application_name = application_name;
    toolkit.private_window_rectangle = {};
  }
  QGuiApplication::setQuitOnLastWindowClosed(false);
  toolkit.termination_routine = termination_routine;
  toolkit.action.Reset();
  toolkit.action_thread = std::thread(Action_Handler);
  toolkit.termination_thread = std::thread(Termination_Handler);
  toolkit.is_active = true;
  try {
    Make_Window(application_name, window_width, window_height, window_x_position, window_y_position, always_topmost);
    Private::Install_Event_Filters();
  } catch (...) {
    // Without a window the run ends at once: the termination chain runs as on a close.
    Log::Write("Display", std::current_exception());
    Deactivate();
    Request_Termination();
  }
}

void Create(const std::string& application_name, const Action_Routine& termination_routine,
            const Window_Metrics& the_metrics, bool always_topmost) {
  Create(application_name, termination_routine, the_metrics.Width, the_metrics.Height, the_metrics.X_Position,
         the_metrics.Y_Position, always_topmost);
}

void Execute(const std::string& application_name, const Action_Routine& startup_routine,
             const Action_Routine& termination_routine, const Window_Metrics& initial_metrics, bool always_topmost) {
  Create(application_name, termination_routine, initial_metrics, always_topmost);
  Toolkit& toolkit = The_Toolkit();
  try {
    if (startup_routine) startup_routine();
  } catch (...) {
    // The window stays usable; the user can still close it.
    Log::Write("Startup_Routine", std::current_exception());
  }
  {
    std::unique_lock<std::mutex> guard(toolkit.lock);
    if (!toolkit.is_terminated) {
      // Registered now, once the program's parts and their threads exist: at exit it runs
      // before their destructors.
      static const bool registered = std::atexit(End_Without_Window_System) == 0;
      (void)registered;
      QEventLoop loop;
      toolkit.loop = &loop;
      guard.unlock();
      loop.exec();
      guard.lock();
      toolkit.loop = nullptr;
    }
  }
  toolkit.termination_thread.join();
  toolkit.action_thread.join();
  delete toolkit.window.data();
  toolkit.termination_routine = nullptr;
  toolkit.callback_routine = nullptr;
  toolkit.page_change_handler = nullptr;
  Private::Reset_Pages();
  Private::Reset_Menus();
  toolkit.next_child_id = 100;
  toolkit.next_menu_item_id = 1000;
  std::lock_guard<std::mutex> guard(toolkit.lock);
  toolkit.is_running = false;
}

void Execute(const Action_Routine& the_action) { The_Toolkit().action.Put(the_action); }

void Execute(const Click_Routine& the_action, Information the_information) {
  The_Toolkit().action.Put(the_action, the_information);
}

void Close() {
  // A dialog that waits for the user (a message box, say that of a failed start-up) is
  // dismissed as with Escape: the program is ending, also when nobody is there to answer.
  // Handed over while nothing is served, it runs with the next dialog's own loop.
  if (QCoreApplication* application = QCoreApplication::instance(); application != nullptr) {
    QMetaObject::invokeMethod(
        application,
        [] {
          for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog->isVisible()) {
              dialog->reject();
            }
          }
        },
        Qt::QueuedConnection);
  }
  // Asked of no window thread: a window system that holds it does not hold the end.
  Toolkit& toolkit = The_Toolkit();
  {
    std::lock_guard<std::mutex> guard(toolkit.lock);
    if (!toolkit.is_active) return;
  }
  Request_Termination();
}

void On_Window_System_Lost(Status_Routine the_status) { the_lost_status = the_status; }

bool Holds_A_Caller() {
  Toolkit& toolkit = The_Toolkit();
  std::lock_guard<std::mutex> guard(toolkit.lock);
  return toolkit.holds_a_caller;
}

void Define_Callback(const Action_Routine& callback_routine) {
  Toolkit& toolkit = The_Toolkit();
  std::lock_guard<std::mutex> guard(toolkit.lock);
  toolkit.callback_routine = callback_routine;
}

void Instigate_Callback() {
  Toolkit& toolkit = The_Toolkit();
  Action_Routine callback;
  {
    std::lock_guard<std::mutex> guard(toolkit.lock);
    callback = toolkit.callback_routine;
  }
  if (!callback) QV_RAISE(Sequence_Error);
  Private::Send([&toolkit, &callback] { toolkit.action.Put(callback); });
}

// ---- Pages ------------------------------------------------------------------------------

namespace {

Page New_Page(Page_Style the_style, const Action_Routine& the_action, int minimum_button_width) {
  auto page = std::make_shared<Page_Information>();
  page->The_Style = the_style;
  page->The_Action = the_action;
  page->Minimum_Button_Width = minimum_button_width;
  return page;
}

}  // namespace

Page Add_Page(const std::string& the_title, Page_Style the_style, const Action_Routine& the_action,
              int minimum_button_width) {
  Page page = New_Page(the_style, the_action, minimum_button_width);
  page->Is_Tabbed = true;
  page->Title = Private::Wide_Of(the_title);
  Private::Send([&page] {
    Toolkit& toolkit = The_Toolkit();
    toolkit.tab_pages.push_back(page);
    if (toolkit.tab_pages.size() == 1) toolkit.current_page = page;
    {
      const QSignalBlocker blocker(toolkit.tabs.data());
      toolkit.tabs->addTab(new QWidget, page->Title);
      toolkit.tabs->setCurrentIndex(Index_Of(toolkit.current_page));
    }
    if (toolkit.tab_pages.size() == 2) Private::Redraw_Main_Window();
  });
  return page;
}

Page Create(Page_Style the_style, const Action_Routine& the_action) {
  return New_Page(the_style, the_action, Default_Button_Width);
}

Page Create(Page_Style the_style, const Pop_Up_Termination& the_routine, const std::string& cancel_text,
            const std::string& ok_text) {
  Page page = New_Page(the_style, nullptr, Default_Button_Width);
  page->Termination_Routine = the_routine;
  const std::weak_ptr<Page_Information> weak_page = page;
  const auto close_with = [weak_page](Pop_Up_Return the_answer) {
    const Page the_page = weak_page.lock();
    if (!the_page) return;
    // The pop-up's buttons run on the action thread: the page change goes to the window
    // thread, the termination routine runs here.
    Private::Send([&the_page] {
      Toolkit& toolkit = The_Toolkit();
      if (toolkit.current_page != the_page) return;
      Show_Controls(the_page, false);
      toolkit.current_page = the_page->Parent.lock();
      Show_Controls(toolkit.current_page, true);
      Private::Redraw_Main_Window();
    });
    if (!the_page->Termination_Routine) QV_RAISE(Sequence_Error);
    the_page->Termination_Routine(the_answer);
  };
  if (!cancel_text.empty()) {
    Button::Create(
        page, cancel_text, [close_with] { close_with(Pop_Up_Return::Cancel); }, Default_Button_Width);
    page->Has_Cancel_Button = true;
  }
  if (!ok_text.empty()) {
    Button::Create(
        page, ok_text, [close_with] { close_with(Pop_Up_Return::Ok); }, Default_Button_Width);
  }
  return page;
}

void Pop_Up(const Page& the_page) {
  if (!the_page) return;
  Private::Send([&the_page] {
    Toolkit& toolkit = The_Toolkit();
    if (toolkit.current_page == the_page) return;
    the_page->Parent = toolkit.current_page;
    Show_Controls(toolkit.current_page, false);
    toolkit.current_page = the_page;
    Show_Controls(the_page, true);
    Private::Redraw_Main_Window();
  });
}

void Set_Page_Change_Handler(const Page_Change_Handler& the_handler) {
  Private::Send([&the_handler] { The_Toolkit().page_change_handler = the_handler; });
}

void Select_Page(const Page& the_page) {
  if (!the_page) return;
  Private::Send([&the_page] {
    Toolkit& toolkit = The_Toolkit();
    if (toolkit.tab_pages.empty()) return;
    {
      const QSignalBlocker blocker(toolkit.tabs.data());
      toolkit.tabs->setCurrentIndex(Index_Of(the_page));
    }
    Display_Page(the_page);
  });
}

void Remove_Page(const Page& the_page) {
  Private::Send([&the_page] {
    Toolkit& toolkit = The_Toolkit();
    auto& pages = toolkit.tab_pages;
    if (pages.empty()) return;
    const auto found = std::find(pages.begin(), pages.end(), the_page);
    std::size_t next_index = pages.size() - 1;
    if (found != pages.end()) {
      const auto index = static_cast<std::size_t>(found - pages.begin());
      pages.erase(found);
      const QSignalBlocker blocker(toolkit.tabs.data());
      toolkit.tabs->removeTab(static_cast<int>(index));
      next_index = index < pages.size() ? index : 0;
    }
    if (the_page && toolkit.current_page == the_page) {
      Show_Controls(the_page, false);
      if (pages.empty()) {
        toolkit.current_page = nullptr;
      } else {
        toolkit.current_page = pages[next_index];
        Show_Controls(toolkit.current_page, true);
        const QSignalBlocker blocker(toolkit.tabs.data());
        toolkit.tabs->setCurrentIndex(static_cast<int>(next_index));
      }
    }
    Private::Redraw_Main_Window();
  });
}

void Set_Status_Line(const std::string& the_text) {
  Toolkit& toolkit = The_Toolkit();
  {
    // The reports repeat the status every half second: a line that stays as it is needs
    // no call of the window thread.
    std::lock_guard<std::mutex> guard(toolkit.lock);
    if (toolkit.status_shown == the_text) return;
  }
  const QString text = Private::Wide_Of(the_text);
  Private::Send([&] {
    QLabel* label = toolkit.status_text;
    if (label == nullptr) return;
    label->setText(text);
    std::lock_guard<std::mutex> guard(toolkit.lock);
    toolkit.status_shown = the_text;
  });
}

Window_Metrics Get_Window_Metrics() {
  Toolkit& toolkit = The_Toolkit();
  std::lock_guard<std::mutex> guard(toolkit.lock);
  return toolkit.private_window_rectangle;
}

void Set_Window_Metrics(int x_position, int y_position, int window_width, int window_height) {
  Private::Send([=] {
    Main_Window_Widget* window = The_Toolkit().window;
    if (window == nullptr) return;
    window->move(x_position, y_position);
    const QSize frame = window->frameGeometry().size() - window->size();
    window->resize(std::max(1, window_width - frame.width()), std::max(1, window_height - frame.height()));
  });
}

namespace {

// The screen a window rectangle would be on: the one it overlaps most (the one holding the
// point X, Y when a size is 0 or a position is Default_Position); none when it is off
// every screen. Window thread.
QScreen* Screen_Of(int x_position, int y_position, int width, int height) {
  const auto screens = QGuiApplication::screens();
  if (width <= 0 || height <= 0 || x_position == Default_Position || y_position == Default_Position) {
    for (QScreen* screen : screens) {
      if (screen->geometry().contains(x_position, y_position)) return screen;
    }
    return nullptr;
  }
  // Edges beyond the integer range come only from damaged metrics: off every screen.
  const std::int64_t right = std::int64_t{x_position} + width;
  const std::int64_t bottom = std::int64_t{y_position} + height;
  if (right > INT32_MAX || bottom > INT32_MAX) return nullptr;
  QScreen* found = nullptr;
  std::int64_t found_area = 0;
  for (QScreen* screen : screens) {
    const QRect overlap = screen->geometry().intersected(QRect(x_position, y_position, width, height));
    const std::int64_t area = std::int64_t{overlap.width()} * overlap.height();
    if (!overlap.isEmpty() && area > found_area) {
      found = screen;
      found_area = area;
    }
  }
  return found;
}

// Runs Judge on the window thread (at once there).
void Judge_On_Window_Thread(const std::function<void()>& judge) {
  Ensure_Application();
  if (Private::Is_Window_Thread()) {
    judge();
  } else {
    Private::Send(judge);
  }
}

}  // namespace

bool Is_Visible(int x_position, int y_position, int width, int height) {
  bool is_visible = false;
  Judge_On_Window_Thread([&] { is_visible = Screen_Of(x_position, y_position, width, height) != nullptr; });
  return is_visible;
}

Window_Metrics Fitted_Metrics_Of(const Window_Metrics& the_metrics) {
  Window_Metrics result = the_metrics;
  Judge_On_Window_Thread([&] {
    QScreen* screen = Screen_Of(the_metrics.X_Position, the_metrics.Y_Position, the_metrics.Width, the_metrics.Height);
    QScreen* home = screen != nullptr ? screen : QGuiApplication::primaryScreen();
    if (home == nullptr) return;
    const QRect area = home->availableGeometry();
    if (area.isEmpty()) return;
    result.Width = std::min(result.Width, area.width());
    result.Height = std::min(result.Height, area.height());
    if (screen == nullptr) {
      result.X_Position = Default_Position;
      result.Y_Position = Default_Position;
      return;
    }
    const auto inside = [](std::int32_t place, std::int32_t size, int first, int extent) {
      return std::clamp(place, first, first + extent - std::max(size, 1));
    };
    result.X_Position = inside(result.X_Position, result.Width, area.x(), area.width());
    result.Y_Position = inside(result.Y_Position, result.Height, area.y(), area.height());
  });
  return result;
}

bool Application_Is_Minimized() {
  bool answer = false;
  Private::Send([&answer] {
    if (QWidget* window = The_Toolkit().window) answer = window->isMinimized();
  });
  return answer;
}

bool Application_Is_Maximized() {
  bool answer = false;
  Private::Send([&answer] {
    if (QWidget* window = The_Toolkit().window) answer = window->isMaximized();
  });
  return answer;
}

void Change_Application_Name(const std::string& name) {
  const QString title = Private::Wide_Of(name);
  Private::Send([&] {
    Toolkit& toolkit = The_Toolkit();
    if (!toolkit.window) return;
    {
      std::lock_guard<std::mutex> guard(toolkit.lock);
      toolkit.application_name = name;
    }
    toolkit.window->setWindowTitle(title);
  });
}

std::string Name_Of_Application() {
  Toolkit& toolkit = The_Toolkit();
  std::lock_guard<std::mutex> guard(toolkit.lock);
  return toolkit.application_name;
}

void Reset_For_Tests() {
  Toolkit& toolkit = The_Toolkit();
  std::lock_guard<std::mutex> guard(toolkit.lock);
  if (!toolkit.is_running) toolkit.application_name.clear();
}

void Show() {}
void Clear_Focus() {}

}  // namespace Gui
