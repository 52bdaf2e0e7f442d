// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The toolkit's controls on Qt widgets. A control's record is filled on the caller's
// thread; the window thread makes its widget and links it into its page. Every change
// and query runs on the window thread through the dispatcher.

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextCursor>
#include <QTreeWidget>
#include <algorithm>
#include <numeric>
#include <optional>
#include <unordered_set>

#include "foundation/log.h"
#include "ui/gui_private.h"

namespace Gui {

namespace {

// Makes the Qt widgets behind the toolkit's controls and carries the program's changes and queries
// to them. A Create function fills a Child_Information record, and Hand_Over sends it to
// Create_Child, which has Make_Widget build the widget, stores it in The_Handle and places the
// record among the page's Children. From then on the public methods reach the widget through With,
// which skips the work when there is no widget of the expected class, so that a query returns its
// preset answer. User events travel the other way: Qt signals and focus filters lock a weak
// pointer to the record and end in Command_From or Execute. The rows of a list are plain
// Information values in a List_Model, which asks the client's routines for texts and colors
// whenever the view needs them.
constexpr int Cell_Text_Limit = 1999;      // characters of a list cell
constexpr int Edit_Text_Limit = 249;       // characters read from an edit box
constexpr int Combo_Text_Limit = 254;      // characters read from a combo box
constexpr int Text_View_Limit = 10000000;  // characters a text view holds

// Red is in the lowest byte, then green, then blue, and higher bits are dropped. 0xFF8040 gives
// red 64, green 128 and blue 255. The shift binds tighter than the mask, so the terms need no
// inner parentheses.
QColor Color_Of(Color the_color) {
  return QColor(static_cast<int>(the_color & 0xFF), static_cast<int>(the_color >> 8 & 0xFF),
                static_cast<int>(the_color >> 16 & 0xFF));
}

// A variant that holds no number converts to 0.
Information Information_Of_Variant(const QVariant& value) { return value.toLongLong(); }

// A routine of the client that runs on the window thread: a failure is logged and
// leaves the default answer.
template <typename Result, typename Routine>
Result Guarded(const Routine& routine, Result fallback) {
  // Qt calls this code while it paints and sorts out events, and an exception must not unwind
  // through Qt's own frames. That is why the handler takes any type and not just the standard
  // ones.
  try {
    return routine();
  } catch (...) {
    Log::Write("Mainwindowproc", std::current_exception());
    return fallback;
  }
}

}  // namespace

// ---- List view rows ----------------------------------------------------------------

class List_Model : public QAbstractTableModel {
 public:
  // The model holds its record weakly and so does not keep it alive. Once the record is gone,
  // data() answers with empty values.
  List_Model(std::weak_ptr<Child_Information> the_record, QObject* parent)
      : QAbstractTableModel(parent), record_(std::move(the_record)) {}

  // One value per row, in display order. Cell texts are not stored: data() has the text handler
  // work them out from this value, so a row whose text changes needs a Refresh and no new value
  // here.
  std::vector<Information> Rows;
  // Titles and Alignments grow and shrink together, one entry per column, and the size of Titles
  // is the model's column count.
  std::vector<QString> Titles;
  std::vector<Qt::Alignment> Alignments;

  // The table is flat. Qt asks the same question for a cell as parent, and the answer there must
  // be 0, or the cell would seem to have rows of its own.
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(Rows.size());
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(Titles.size());
  }

  // The view asks once per cell and role, so the client's handlers run often and on the window
  // thread; a slow handler slows down painting and scrolling.
  QVariant data(const QModelIndex& index, int role) const override {
    const auto record = record_.lock();
    // An index can outlast the row it was made for, so its row is checked against the present size
    // before Rows is read.
    if (!record || !index.isValid() || index.row() >= static_cast<int>(Rows.size())) return {};
    const Information information = Rows[static_cast<std::size_t>(index.row())];
    switch (role) {
      case Qt::DisplayRole: {
        if (!record->The_Text_Handler) return {};
        const std::string text =
            Guarded<std::string>([&] { return record->The_Text_Handler(index.column(), information); }, std::string());
        return Private::Cut_Text(Private::Wide_Of(text), Cell_Text_Limit);
      }
      case Qt::ForegroundRole:
      case Qt::BackgroundRole: {
        // A list colors either its text or its background. With Color_Background false, a request
        // for the background leaves here empty and the foreground gets the color; with true it is
        // the other way round.
        if (!record->The_Color_Routine || (role == Qt::BackgroundRole) != record->Color_Background) return {};
        // The optional tells a failed routine from one that returned a color, since no color value
        // is set aside to mean none. After a failure the cell keeps the view's own colors.
        const auto color = Guarded<std::optional<Color>>(
            [&] { return std::optional<Color>(record->The_Color_Routine(information)); }, std::nullopt);
        if (!color) return {};
        return QBrush(Color_Of(*color));
      }
      case Qt::TextAlignmentRole:
        return QVariant::fromValue(Alignment_Of(index.column()));
      default:
        return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(Titles.size())) return {};
    if (role == Qt::DisplayRole) return Titles[static_cast<std::size_t>(section)];
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Alignment_Of(section));
    return {};
  }

  // The row is zero-based and is clamped, so -1 inserts at the top and a row past the end appends.
  // beginInsertRows must come before the vector changes and endInsertRows after it, as the view
  // moves its selection and layout by these two calls.
  void Insert(int row, Information information) {
    row = std::clamp(row, 0, static_cast<int>(Rows.size()));
    beginInsertRows({}, row, row);
    Rows.insert(Rows.begin() + row, information);
    endInsertRows();
  }
  // The row must exist. Remove_From checks the ordinal before it calls this.
  void Remove(int row) {
    beginRemoveRows({}, row, row);
    Rows.erase(Rows.begin() + row);
    endRemoveRows();
  }
  // A model reset makes the view drop its selection along with the rows.
  void Clear() {
    beginResetModel();
    Rows.clear();
    endResetModel();
  }
  // Reports the row as changed from its first to its last column, which makes the view ask data()
  // again. Without columns the maximum keeps the last column at 0 instead of -1.
  void Refresh(int row) { emit dataChanged(index(row, 0), index(row, std::max(columnCount({}) - 1, 0))); }
  // The new column's number is the old column count: with two columns present, numbers 0 and 1,
  // the new one is 2.
  void Add_Column(const QString& title, Qt::Alignment alignment) {
    const int column = static_cast<int>(Titles.size());
    beginInsertColumns({}, column, column);
    Titles.push_back(title);
    Alignments.push_back(alignment);
    endInsertColumns();
  }
  // Needs at least one column, which List_View::Remove_Last_Column makes certain of.
  void Remove_Last_Column() {
    const int column = static_cast<int>(Titles.size()) - 1;
    beginRemoveColumns({}, column, column);
    Titles.pop_back();
    Alignments.pop_back();
    endRemoveColumns();
  }
  // The column is zero-based and must exist. Column::Set_Title checks its one-based position and
  // subtracts one.
  void Set_Title(int column, const QString& title) {
    Titles[static_cast<std::size_t>(column)] = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
  }

  // Sorts the rows with the client's comparison; selected rows stay selected.
  void Sort(const Sort_Routine& compare, int column, Sort_Direction direction) {
    // Row numbers are sorted here, not the rows themselves. That leaves Rows untouched until the
    // sort has succeeded, and it records where each row came from, which the selection needs
    // below.
    std::vector<int> order(Rows.size());
    std::iota(order.begin(), order.end(), 0);
    // The client's comparison may throw. All its calls happen here, before the view hears of a
    // change, so that after a failure the list simply keeps its old order.
    try {
      // A stable merge sort stays within bounds even when the comparison is inconsistent.
      std::stable_sort(order.begin(), order.end(), [&](int left, int right) {
        // Backward asks for Greater_Than instead of reversing the result, so equal rows keep their
        // present order in both directions. This lets a user sort by one column and then by
        // another and keep the first order within equal values.
        const Relation relation =
            compare(column, Rows[static_cast<std::size_t>(left)], Rows[static_cast<std::size_t>(right)]);
        return direction == Sort_Direction::Forward ? relation == Relation::Less_Than
                                                    : relation == Relation::Greater_Than;
      });
    } catch (...) {
      Log::Write("Mainwindowproc", std::current_exception());
      return;
    }
    // This must be sent before the rows move. A selection model answers it by saving its ranges as
    // persistent indexes, and these are then in the list read further down.
    emit layoutAboutToBeChanged();
    // The inverse of order, from old row to new row. Sorting 30, 10, 20 forward gives order 1, 2,
    // 0 and new_row_of 2, 0, 1, so a selection on old row 0, the value 30, moves to row 2.
    std::vector<int> new_row_of(Rows.size());
    std::vector<Information> sorted(Rows.size());
    for (std::size_t position = 0; position < order.size(); ++position) {
      sorted[position] = Rows[static_cast<std::size_t>(order[position])];
      new_row_of[static_cast<std::size_t>(order[position])] = static_cast<int>(position);
    }
    Rows = std::move(sorted);
    const QModelIndexList old_indexes = persistentIndexList();
    QModelIndexList new_indexes;
    for (const QModelIndex& old_index : old_indexes) {
      new_indexes.append(index(new_row_of[static_cast<std::size_t>(old_index.row())], old_index.column()));
    }
    // Points the saved indexes at the new places of their rows. Without it the selection would
    // stay at the old row numbers and so on other information.
    changePersistentIndexList(old_indexes, new_indexes);
    emit layoutChanged();
  }

 private:
  // The stored alignments are horizontal ones, so the vertical centering is added here. A column
  // outside the range counts as left-aligned.
  Qt::Alignment Alignment_Of(int column) const {
    if (column < 0 || column >= static_cast<int>(Alignments.size())) return Qt::AlignLeft | Qt::AlignVCenter;
    return Alignments[static_cast<std::size_t>(column)] | Qt::AlignVCenter;
  }

  std::weak_ptr<Child_Information> record_;
};

namespace {

// ---- Helpers ---------------------------------------------------------------------------

// Runs Work with the control's widget of type Widget on the window thread.
template <typename Widget, typename Work>
void With(const std::shared_ptr<Child_Information>& record, const Work& work) {
  if (!record) return;
  // Send returns when the work is done, so the work may capture the caller's locals by reference
  // and write an answer into them.
  Private::Send([&] {
    // The cast gives null for a null handle and for a widget of another class alike, and the work
    // is then skipped without an error.
    if (auto* widget = dynamic_cast<Widget*>(record->The_Handle.data())) work(*widget);
  });
}

// Runs Work on the record alone: on the window thread while it serves, else at once.
void With_Record(const std::function<void()>& work) {
  // When Send does not take the work, it runs on the calling thread. Such work may touch the
  // record but must not touch a widget without asking Is_Window_Thread first, as Change_Visibility
  // does.
  if (!Private::Send(work)) work();
}

// Gives an edit field its action: leaving the field counts as the command, and typing alone runs
// nothing. It serves edit boxes and the edit field of a modifiable combo box.
class Focus_Filter : public QObject {
 public:
  Focus_Filter(std::weak_ptr<Child_Information> the_record, QObject* parent)
      : QObject(parent), record_(std::move(the_record)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      // A popup such as the context menu, or the menu bar, takes the focus for a moment while the
      // user is still at work in the field, so these two reasons do not count as leaving it.
      if (reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason) {
        if (const auto record = record_.lock()) Private::Command_From(record);
      }
    }
    // The base class answers false, so the field still receives the event and can finish its own
    // focus handling.
    return QObject::eventFilter(watched, event);
  }

 private:
  std::weak_ptr<Child_Information> record_;
};

// Colors tree items as they are painted. It reads the Information that Insert_Item stored under
// Qt::UserRole and passes it to the client's color routine, so a changed color shows at the next
// repaint and nothing is kept per item.
class Tree_Delegate : public QStyledItemDelegate {
 public:
  Tree_Delegate(std::weak_ptr<Child_Information> the_record, QObject* parent)
      : QStyledItemDelegate(parent), record_(std::move(the_record)) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const auto record = record_.lock();
    if (!record || !record->The_Color_Routine) return;
    const Information information = Information_Of_Variant(index.data(Qt::UserRole));
    const auto color = Guarded<std::optional<Color>>(
        [&] { return std::optional<Color>(record->The_Color_Routine(information)); }, std::nullopt);
    // Without a color, because the routine is absent or has failed, the item keeps the style that
    // the base class set up.
    if (!color) return;
    option->palette.setColor(QPalette::Text, Color_Of(*color));
    option->backgroundBrush = QBrush(Color_Of(White));
  }

 private:
  std::weak_ptr<Child_Information> record_;
};

// A tree whose items are known to the program as numbers. A Tree_Item is the address of its
// QTreeWidgetItem, and Items lists the addresses that are still valid, so methods turn a number
// back into a pointer through Item_Of or Parent_Of.
class Tree_Widget : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  std::unordered_set<QTreeWidgetItem*> Items;  // the items handed out, so that a stale handle is refused

  // The number becomes a pointer that is looked up in the set and not followed, so a handle of a
  // deleted item gives null instead of a read of freed memory.
  QTreeWidgetItem* Item_Of(Tree_Item the_item) const {
    auto* item = reinterpret_cast<QTreeWidgetItem*>(static_cast<std::intptr_t>(the_item));
    return Items.contains(item) ? item : nullptr;
  }
  // Root_Item stands for Qt's invisible root, whose children are the top-level items. Insertion
  // can then treat top level and deeper levels alike.
  QTreeWidgetItem* Parent_Of(Tree_Item the_parent) const {
    if (the_parent == Root_Item) return invisibleRootItem();
    return Item_Of(the_parent);
  }
  // Takes an item and all its descendants out of Items. It walks the children, so it must run
  // before the item is deleted, and deleting an item deletes its children too.
  void Forget(QTreeWidgetItem* item) {
    Items.erase(item);
    for (int index = 0; index < item->childCount(); ++index) Forget(item->child(index));
  }
};

Tree_Item Handle_Of(QTreeWidgetItem* item) { return static_cast<Tree_Item>(reinterpret_cast<std::intptr_t>(item)); }

// Makes the part that all kinds of control share. No widget exists yet; Create_Child makes it
// later from what the caller adds to this record.
std::shared_ptr<Child_Information> New_Record(Child_Kind the_kind, const std::string& the_text) {
  auto record = std::make_shared<Child_Information>();
  record->The_Kind = the_kind;
  record->The_Window_Id = Private::Next_Child_Id();
  record->Initial_Title = Private::Wide_Of(the_text);
  return record;
}

// The title of an edit box, combo box or track bar; none for an empty text.
std::shared_ptr<Child_Information> Buddy_For(Child_Kind the_kind, const std::string& the_title, int control_size,
                                             int title_size, bool is_measured) {
  // Null means that there is no title, so users of Buddy_Child test it first.
  if (the_title.empty()) return nullptr;
  auto buddy = New_Record(the_kind, the_title);
  buddy->Is_Buddy = true;
  // Counted after conversion, in UTF-16 units: an accented letter of two UTF-8 bytes counts as one
  // here.
  const int length = static_cast<int>(buddy->Initial_Title.size());
  // Chooses the title's size. A negative size carries the length of the text, so the title Port
  // gives -4 when it is measured or when just the control has a size. With both sizes 0 it is
  // Automatic, and a title size other than 0 is taken as it stands.
  if (is_measured) {
    buddy->The_Title_Size = -length;
  } else if (control_size == 0 && title_size == 0) {
    buddy->The_Title_Size = Automatic;
  } else if (title_size == 0) {
    buddy->The_Title_Size = -length;
  } else {
    buddy->The_Title_Size = title_size;
  }
  return buddy;
}

// Hands the control (after its title) to the window thread, which makes it.
void Hand_Over(const std::shared_ptr<Child_Information>& record, const Page& the_page) {
  // Without a page the record stays without a widget, and later calls that need one do nothing.
  if (!the_page) return;
  // The title goes first. Controls of equal priority stand in the order of their creation, and
  // Qt's default tab order follows creation too, so a check box used as title is reached before
  // its edit or combo box.
  if (record->Buddy_Child) {
    Private::Send([&] { Private::Create_Child(record->Buddy_Child, the_page); });
  }
  Private::Send([&] { Private::Create_Child(record, the_page); });
}

QWidget* Make_Widget(const std::shared_ptr<Child_Information>& record, QWidget* parent) {
  // The signal handlers below live as long as the widget. They hold the record weakly so that the
  // widget does not keep it alive, and they do nothing once it is gone.
  const std::weak_ptr<Child_Information> weak = record;
  const auto command = [weak] {
    if (const auto the_record = weak.lock()) Private::Command_From(the_record);
  };
  switch (record->The_Kind) {
    case Child_Kind::Button_Child: {
      auto* button = new QPushButton(record->Initial_Title, parent);
      // In a dialog, Qt lets an auto-default button answer the Enter key; this button answers to
      // being pressed itself.
      button->setAutoDefault(false);
      QObject::connect(button, &QPushButton::clicked, command);
      return button;
    }
    case Child_Kind::Progress_Bar_Child: {
      auto* bar = new QProgressBar(parent);
      bar->setRange(0, 100);
      // A new Qt progress bar has a value below its minimum. Increment_Progress adds to the
      // present value, so it needs a real starting point.
      bar->setValue(0);
      bar->setTextVisible(false);
      return bar;
    }
    case Child_Kind::Track_Bar_Child: {
      auto* slider = new QSlider(Qt::Horizontal, parent);
      slider->setTickPosition(QSlider::TicksBelow);
      slider->setRange(0, 100);
      return slider;
    }
    case Child_Kind::Edit_Box_Child: {
      auto* edit = new QLineEdit(record->Initial_Title, parent);
      if (record->Is_Password) edit->setEchoMode(QLineEdit::Password);
      edit->setReadOnly(!record->Is_Modifiable);
      // Puts the cursor at the start, so that a text longer than the box shows its beginning.
      edit->setCursorPosition(0);
      // The edit box is the filter's parent and deletes it.
      edit->installEventFilter(new Focus_Filter(weak, edit));
      return edit;
    }
    case Child_Kind::Check_Box_Child: {
      auto* check_box = new QCheckBox(record->Initial_Title, parent);
      // The clicked signal comes from the user, unlike toggled, which also follows setChecked. Set
      // and Clear therefore do not run the action.
      QObject::connect(check_box, &QCheckBox::clicked, command);
      return check_box;
    }
    case Child_Kind::Combo_Box_Child: {
      auto* combo = new QComboBox(parent);
      combo->setEditable(record->Is_Modifiable);
      // Text typed into the field and confirmed with Enter does not become an item of the list.
      combo->setInsertPolicy(QComboBox::NoInsert);
      combo->setMaxVisibleItems(12);
      // The activated signal is sent when the user picks an item, even the one already chosen. A
      // selection made by the program through setCurrentIndex does not send it and runs no action.
      QObject::connect(combo, &QComboBox::activated, command);
      // Qt gives a line edit to an editable box only. Typed text sends no activated signal here
      // that could be relied on, so the focus filter reports it when the user leaves the field.
      if (QLineEdit* edit = combo->lineEdit()) edit->installEventFilter(new Focus_Filter(weak, edit));
      return combo;
    }
    case Child_Kind::Static_Child:
      return new QLabel(record->Initial_Title, parent);
    case Child_Kind::List_View_Child: {
      auto* view = new QTableView(parent);
      // The view is the model's parent and deletes it. The record keeps a pointer to it, through
      // which the List_View and Column methods reach the rows.
      auto* model = new List_Model(weak, view);
      record->Model = model;
      view->setModel(model);
      view->verticalHeader()->hide();
      // All rows have one fixed height, a little above that of the control font. Qt then need not
      // measure rows, and Visible_Region_Of can divide by this height.
      view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
      view->verticalHeader()->setDefaultSectionSize(QFontMetrics(Private::Control_Font()).height() + 4);
      view->horizontalHeader()->setHighlightSections(false);
      // Read once, when the widget is made: a list without a sort routine has a header that does
      // not react to clicks.
      view->horizontalHeader()->setSectionsClickable(static_cast<bool>(record->The_Sort_Routine));
      view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      view->setSelectionBehavior(QAbstractItemView::SelectRows);
      view->setSelectionMode(QAbstractItemView::ExtendedSelection);
      view->setEditTriggers(QAbstractItemView::NoEditTriggers);
      // Without this the list takes a Tab for a step to the next row, and Qt offers it one
      // whenever the list loses the focus by being hidden (a page change): each time the
      // selection would move one row down.
      view->setTabKeyNavigation(false);
      view->setShowGrid(false);
      view->setWordWrap(false);
      view->setAlternatingRowColors(false);
      const auto click = [weak](const QModelIndex& index) {
        const auto the_record = weak.lock();
        if (!the_record || !the_record->Model || !index.isValid()) return;
        const auto& rows = the_record->Model->Rows;
        if (index.row() >= static_cast<int>(rows.size())) return;
        // The list is noted as the active child even when it has no click routine.
        Private::Note_Active_Child(the_record);
        if (the_record->The_Click_Routine) {
          Execute(the_record->The_Click_Routine, rows[static_cast<std::size_t>(index.row())]);
        }
      };
      // The click kind is read once, here. Exactly one of the two signals is connected, so a
      // double click does not run the routine twice.
      if (record->The_Click_Kind == Click_Kind::Single_Click) {
        QObject::connect(view, &QAbstractItemView::clicked, click);
      } else {
        QObject::connect(view, &QAbstractItemView::doubleClicked, click);
      }
      // A click on a header sorts in the stored direction and then turns it round, so a second
      // click gives the reverse order. The direction belongs to the list and not to a column, so a
      // click on another column uses the turned direction too.
      QObject::connect(view->horizontalHeader(), &QHeaderView::sectionClicked, [weak](int section) {
        const auto the_record = weak.lock();
        if (!the_record || !the_record->The_Sort_Routine || !the_record->Model) return;
        the_record->The_Sort_Column = section;
        the_record->Model->Sort(the_record->The_Sort_Routine, section, the_record->The_Sort_Direction);
        the_record->The_Sort_Direction = the_record->The_Sort_Direction == Sort_Direction::Forward
                                             ? Sort_Direction::Backward
                                             : Sort_Direction::Forward;
      });
      return view;
    }
    case Child_Kind::Tree_View_Child: {
      auto* tree = new Tree_Widget(parent);
      tree->setHeaderHidden(true);
      tree->setItemDelegate(new Tree_Delegate(weak, tree));
      QObject::connect(tree, &QTreeWidget::itemDoubleClicked, [weak, tree](QTreeWidgetItem* item, int) {
        const auto the_record = weak.lock();
        if (!the_record || !the_record->The_Click_Routine) return;
        // The tree's current item is preferred, and the item from the signal serves when there is
        // no current one.
        QTreeWidgetItem* selected = tree->currentItem() != nullptr ? tree->currentItem() : item;
        Private::Note_Active_Child(the_record);
        Execute(the_record->The_Click_Routine, Information_Of_Variant(selected->data(0, Qt::UserRole)));
      });
      return tree;
    }
    case Child_Kind::Text_View_Child: {
      auto* text = new QPlainTextEdit(parent);
      text->setReadOnly(true);
      text->setLineWrapMode(record->Word_Wrapping ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
      // With undo on, the document would record each appended text for a step back that a
      // read-only view does not offer.
      text->setUndoRedoEnabled(false);
      return text;
    }
  }
  return nullptr;
}

// Hide and Show: the population counts what is not hidden.
void Change_Visibility(const std::shared_ptr<Child_Information>& record, bool is_hidden) {
  const Page page = record->Parent_Page.lock();
  // Applied to the control and then to its title. The early return when nothing changes keeps a
  // second Hide from lowering the population twice.
  const auto change = [&](const std::shared_ptr<Child_Information>& the_record) {
    if (!the_record || the_record->Is_Hidden == is_hidden) return;
    // Create_Child counts a control when it links it, so one that is not linked changes its flag
    // and not the count.
    if (page && the_record->Is_Linked) page->Population[static_cast<int>(the_record->The_Kind)] += is_hidden ? -1 : 1;
    the_record->Is_Hidden = is_hidden;
    // With_Record may have run this on the calling thread, where Qt widgets must not be touched.
    // In that case the flag alone changes.
    if (the_record->The_Handle && Private::Is_Window_Thread()) {
      // Show on a page that is not the current one leaves the widget invisible, as it would
      // otherwise appear over the current page.
      the_record->The_Handle->setVisible(!is_hidden && page && page == Private::Current_Page());
    }
  };
  change(record);
  change(record->Buddy_Child);
  if (page && page == Private::Current_Page()) Private::Redraw_Main_Window();
}

}  // namespace

// ---- Texts ----------------------------------------------------------------------------

namespace Private {

// The length is passed along, so a zero byte inside the text does not end it. Bytes that are not
// valid UTF-8 become replacement characters.
QString Wide_Of(const std::string& the_text) {
  return QString::fromUtf8(the_text.data(), static_cast<qsizetype>(the_text.size()));
}

std::string Utf8_Of(const QString& the_text) { return the_text.toUtf8().toStdString(); }

// The limit counts UTF-16 units and the cut does not split a surrogate pair. With limit 3 and a
// text of a, b and one pair, the third unit is the first half of the pair, so the result is ab. A
// limit of 0 gives an empty text without a look at the unit before it.
QString Cut_Text(const QString& the_text, int limit) {
  if (the_text.size() <= limit) return the_text;
  qsizetype length = limit;
  if (length > 0 && the_text.at(length - 1).isHighSurrogate()) --length;
  return the_text.left(length);
}

// Null for a child without a record and for one whose widget has not been made.
QWidget* Widget_Of(const Child& the_child) {
  return the_child.Record() ? the_child.Record()->The_Handle.data() : nullptr;
}

// Makes the widget and enters the record into its page. It must run on the window thread, where
// Hand_Over sends it.
void Create_Child(const std::shared_ptr<Child_Information>& the_child, const Page& the_page) {
  QWidget* area = Central_Area();
  // A record that is already linked is left alone, so a repeated call neither makes a second
  // widget nor counts the control twice.
  if (!the_page || area == nullptr || the_child->Is_Linked) return;
  QWidget* widget = Make_Widget(the_child, area);
  widget->setFont(the_child->Use_Proportional_Font ? Proportional_Control_Font() : Control_Font());
  the_child->The_Handle = widget;
  the_child->Parent_Page = the_page;
  ++the_page->Nr_Of_Children;
  if (the_child->Is_Buddy) ++the_page->Nr_Of_Buddies;
  // Behind every control of equal or lower priority.
  const int priority = Display_Priority_Of(the_child->The_Kind);
  // Children stays ordered by rising display priority, and equal ones keep the order of creation.
  // With priorities 1, 1, 3 present, a new 1 goes in before the 3 and a new 3 goes to the end.
  auto& children = the_page->Children;
  const auto place = std::find_if(children.begin(), children.end(), [priority](const auto& child) {
    return Display_Priority_Of(child->The_Kind) > priority;
  });
  children.insert(place, the_child);
  ++the_page->Population[static_cast<int>(the_child->The_Kind)];
  if (the_child->The_Kind == Child_Kind::Button_Child) {
    const int size = the_child->The_Title_Size;
    // Keeps running figures for the page's buttons. Sizes 10, 6 and 8 add 24 to the total, bring
    // the minimum down to at most 6 and leave 8 as the last width.
    the_page->Minimum_Button_Width = std::min(the_page->Minimum_Button_Width, size);
    the_page->Last_Button_Width = size;
    the_page->Total_Button_Width += size;
  }
  // Set after the control is counted, because Change_Visibility takes this flag as the sign that
  // the population includes it.
  the_child->Is_Linked = true;
  // A widget made under a parent that is already on screen stays invisible until it is shown, so
  // this call is needed on the current page as well.
  widget->setVisible(the_page == Current_Page());
  if (the_page == Current_Page()) Redraw_Main_Window();
}

// The common end of button presses, check box clicks, combo choices and focus losses. At most one
// routine runs: the immediate one first, then the qualified one, then the plain one.
void Command_From(const std::shared_ptr<Child_Information>& the_child) {
  const Page page = the_child->Parent_Page.lock();
  // An event from a control whose page is gone or is no longer current is dropped.
  if (!page || page != Current_Page()) return;
  Note_Active_Child(the_child);
  // This routine runs right here on the window thread, inside Qt's event handling, so it must be
  // short and its exceptions end here. The other two kinds are handed to Execute.
  if (the_child->Immediate_Action_Routine) {
    try {
      the_child->Immediate_Action_Routine();
    } catch (...) {
      Log::Write("Gui - immediate action", std::current_exception());
    }
    return;
  }
  if (the_child->Qualified_Action_Routine) {
    Execute(the_child->Qualified_Action_Routine, the_child->User_Information);
  } else if (the_child->The_Action_Routine) {
    Execute(the_child->The_Action_Routine);
  }
}

}  // namespace Private

// An estimate from the number of UTF-16 units at one fixed width per character; the font is not
// consulted. Ten letters give ten times Character_Width.
int Text_Size_Of(const std::string& the_text) {
  return Character_Width * static_cast<int>(Private::Wide_Of(the_text).size());
}

// ---- Every control -----------------------------------------------------------------

void Child::Enable() const {
  // The title is switched along with its control, so both look alike. With has already tested the
  // record when this work runs, which is why the work can use it directly.
  With<QWidget>(record_, [this](QWidget& widget) {
    widget.setEnabled(true);
    if (record_->Buddy_Child && record_->Buddy_Child->The_Handle) record_->Buddy_Child->The_Handle->setEnabled(true);
  });
}

void Child::Disable() const {
  With<QWidget>(record_, [this](QWidget& widget) {
    widget.setEnabled(false);
    if (record_->Buddy_Child && record_->Buddy_Child->The_Handle) record_->Buddy_Child->The_Handle->setEnabled(false);
  });
}

bool Child::Is_Enabled() const {
  // The answer stays false when there is no widget to ask.
  bool answer = false;
  With<QWidget>(record_, [&answer](QWidget& widget) { answer = widget.isEnabled(); });
  return answer;
}

void Child::Hide() const {
  // With_Record takes bare work and cannot test the record, so the callers that use it do.
  if (!record_) return;
  With_Record([this] { Change_Visibility(record_, true); });
}

void Child::Show() const {
  if (!record_) return;
  With_Record([this] { Change_Visibility(record_, false); });
}

bool Child::Is_Hidden() const {
  if (!record_) return false;
  bool answer = false;
  // Answers from the flag and not from the widget: a control on a page that is not shown is
  // invisible but does not count as hidden.
  With_Record([&] { answer = record_->Is_Hidden; });
  return answer;
}

void Child::Set_Focus() const {
  if (!record_) return;
  Private::Send([this] {
    const Page page = record_->Parent_Page.lock();
    if (!page) return;
    // The wish is kept with the page even when another page is current, and the focus moves at
    // once only on the current page. A control without a page drops the request.
    page->Keyboard_Focus = record_;
    if (page == Private::Current_Page() && record_->The_Handle) record_->The_Handle->setFocus();
  });
}

void Child::Set_Action(const Action_Routine& the_action_routine) const {
  if (!record_) return;
  // Command_From reads the routines on the window thread, so they are replaced there too and
  // cannot change in the middle of an event.
  With_Record([&] { record_->The_Action_Routine = the_action_routine; });
}

void Child::Set_Immediate_Action(const Action_Routine& the_action_routine) const {
  if (!record_) return;
  With_Record([&] { record_->Immediate_Action_Routine = the_action_routine; });
}

void Child::Set_Qualified_Action(const Click_Routine& the_action_routine, Information the_information) const {
  if (!record_) return;
  // The refusal is carried out of the work and raised afterwards, so the exception reaches the
  // caller and not the window thread. A control that already has a plain action keeps it, and
  // nothing is stored.
  bool is_refused = false;
  With_Record([&] {
    is_refused = static_cast<bool>(record_->The_Action_Routine);
    if (is_refused) return;
    record_->Qualified_Action_Routine = the_action_routine;
    record_->User_Information = the_information;
  });
  if (is_refused) QV_RAISE(Action_Routine_Is_Defined);
}

Page Child::Parent_Page_Of() const {
  if (!record_) return nullptr;
  Page page;
  // The page is held weakly, so the answer is null when the page has gone or the control was not
  // linked to one.
  With_Record([&] { page = record_->Parent_Page.lock(); });
  return page;
}

// ---- Buttons, bars ---------------------------------------------------------------------

Button Button::Create(const Page& parent_page, const std::string& the_text, const Action_Routine& the_action_routine,
                      int the_button_size) {
  Button result;
  result.record_ = New_Record(Child_Kind::Button_Child, the_text);
  // The record is filled before Hand_Over, because Create_Child reads the size for the page's
  // button figures as soon as it makes the button.
  result.record_->The_Action_Routine = the_action_routine;
  result.record_->The_Title_Size = the_button_size;
  Hand_Over(result.record_, parent_page);
  return result;
}

void Button::Set_Text(const std::string& the_text) const {
  const QString text = Private::Wide_Of(the_text);
  With<QPushButton>(record_, [&text](QPushButton& button) { button.setText(text); });
}

Progress_Bar Progress_Bar::Create(const Page& parent_page) {
  Progress_Bar result;
  result.record_ = New_Record(Child_Kind::Progress_Bar_Child, "");
  Hand_Over(result.record_, parent_page);
  return result;
}

namespace {
// Each progress bar's step, kept with its widget.
const char* const Step_Property = "quorvale_step";
}  // namespace

void Progress_Bar::Define_Range(int the_extent, int the_step) const {
  With<QProgressBar>(record_, [=](QProgressBar& bar) {
    // The extent is kept between 1 and 65535, so 0 becomes 1. Qt would show a range of 0 to 0 as a
    // busy bar without a position.
    bar.setRange(0, std::clamp(the_extent, 1, 65535));
    bar.setProperty(Step_Property, the_step);
  });
}

void Progress_Bar::Report_Progress(int the_extent) const {
  // Qt ignores a value outside the bar's range. With the clamp, 150 on a bar of 0 to 100 shows a
  // full bar instead of leaving the old value.
  With<QProgressBar>(record_, [=](QProgressBar& bar) { bar.setValue(std::clamp(the_extent, 0, bar.maximum())); });
}

void Progress_Bar::Increment_Progress() const {
  With<QProgressBar>(record_, [](QProgressBar& bar) {
    // The step is 10 until Define_Range has stored one.
    const QVariant step = bar.property(Step_Property);
    int next = bar.value() + (step.isValid() ? step.toInt() : 10);
    // The bar wraps round to its start when it passes its end, as a stepping bar does.
    if (next > bar.maximum()) next -= bar.maximum() - bar.minimum();
    // On a bar of 0 to 100, value 95 and step 10 give 105, which wraps to 5. A step larger than
    // the range can still lie outside after one wrap: 50 and 250 give 300, then 200, and the clamp
    // makes it 100.
    bar.setValue(std::clamp(next, bar.minimum(), bar.maximum()));
  });
}

void Progress_Bar::Set_Color(Color the_color) const {
  With<QProgressBar>(record_, [=](QProgressBar& bar) {
    // Works on a copy of the bar's palette, so the other colors stay as they were.
    QPalette palette = bar.palette();
    palette.setColor(QPalette::Highlight, Color_Of(the_color));
    bar.setPalette(palette);
  });
}

Track_Bar Track_Bar::Create(const Page& parent_page, const std::string& the_title) {
  Track_Bar result;
  result.record_ = New_Record(Child_Kind::Track_Bar_Child, "");
  // The slider has no size argument, so its title is measured by the length of its text.
  result.record_->Buddy_Child = Buddy_For(Child_Kind::Static_Child, the_title, 0, 0, true);
  Hand_Over(result.record_, parent_page);
  return result;
}

void Track_Bar::Define_Range(int the_extent) const {
  With<QSlider>(record_, [=](QSlider& slider) { slider.setRange(0, std::clamp(the_extent, 1, 65535)); });
}

void Track_Bar::Define_Tic_Frequency(int the_frequency) const {
  // An interval of 0, which a negative frequency becomes as well, leaves the spacing of the ticks
  // to Qt.
  With<QSlider>(record_, [=](QSlider& slider) { slider.setTickInterval(std::max(the_frequency, 0)); });
}

void Track_Bar::Set_Position(int the_position) const {
  // Qt holds the value within the slider's range, which is 0 to 100 at first. A larger position
  // therefore needs Define_Range before it.
  With<QSlider>(record_, [=](QSlider& slider) { slider.setValue(the_position); });
}

int Track_Bar::Get_Position() const {
  int answer = 0;
  With<QSlider>(record_, [&answer](QSlider& slider) { answer = slider.value(); });
  return answer;
}

// ---- List view ------------------------------------------------------------------------

namespace {

// Runs Work with a list view's widget and rows.
template <typename Work>
void With_List(const std::shared_ptr<Child_Information>& record, const Work& work) {
  With<QTableView>(record, [&](QTableView& view) {
    if (record->Model != nullptr) work(view, *record->Model);
  });
}

// The same without waiting: for the row changes, which answer nothing, so that the
// target thread fills thousands of rows without a round trip for each.
template <typename Work>
void Post_To_List(const std::shared_ptr<Child_Information>& record, const Work& work) {
  if (!record) return;
  // The work runs after the caller has gone on, so it is copied together with a shared pointer
  // that keeps the record alive. Work passed here must capture its values by copy, not by
  // reference as With allows.
  Private::Post([record, work] {
    auto* view = dynamic_cast<QTableView*>(record->The_Handle.data());
    if (view != nullptr && record->Model != nullptr) work(*view, *record->Model);
  });
}

}  // namespace

List_View List_View::Create(const Page& parent_page, const Text_Handler& the_text_handler,
                            const Color_Handler& the_color_handler, const Sort_Routine& the_sort_routine,
                            const Click_Routine& the_click_routine, Click_Kind the_click_kind,
                            bool use_proportional_font, bool color_background) {
  List_View result;
  result.record_ = New_Record(Child_Kind::List_View_Child, "");
  auto& record = *result.record_;
  // The routines and the click kind must be in the record before Hand_Over, since Make_Widget
  // reads the sort routine and click kind once to set up the header and the signals.
  record.The_Text_Handler = the_text_handler;
  record.The_Color_Routine = the_color_handler;
  record.The_Sort_Routine = the_sort_routine;
  record.The_Click_Routine = the_click_routine;
  record.The_Click_Kind = the_click_kind;
  record.Use_Proportional_Font = use_proportional_font;
  record.Color_Background = color_background;
  Hand_Over(result.record_, parent_page);
  return result;
}

void List_View::Add_Gridlines() const {
  With<QTableView>(record_, [](QTableView& view) { view.setShowGrid(true); });
}

void List_View::Remove_Gridlines() const {
  With<QTableView>(record_, [](QTableView& view) { view.setShowGrid(!view.showGrid()); });
}

Column List_View::Add_Column(const std::string& the_title, int the_width, Justification the_justification) const {
  const QString title = Private::Wide_Of(the_title);
  Column result;
  // The list is set outside the work, so the Column names its list even when no widget was there
  // to take the column.
  result.List = record_;
  With_List(record_, [&](QTableView& view, List_Model& model) {
    const Qt::Alignment alignment = the_justification == Justification::Center  ? Qt::AlignHCenter
                                    : the_justification == Justification::Right ? Qt::AlignRight
                                                                                : Qt::AlignLeft;
    // The model gets the column first, because the header has no section to resize until then. The
    // raised count then serves twice: for the first column it is 1, which gives section 0 and
    // Position 1.
    model.Add_Column(title, alignment);
    ++record_->Number_Of_Columns;
    view.horizontalHeader()->resizeSection(record_->Number_Of_Columns - 1, Private::Scaled(the_width));
    result.Position = record_->Number_Of_Columns;
  });
  return result;
}

void List_View::Remove_Last_Column() const {
  With_List(record_, [this](QTableView&, List_Model& model) {
    // With no columns left the call does nothing. A Column still held for a removed column fails
    // the range checks in its title and width methods.
    if (record_->Number_Of_Columns == 0 || model.Titles.empty()) return;
    model.Remove_Last_Column();
    --record_->Number_Of_Columns;
  });
}

int List_View::Number_Of_Columns_Of() const {
  int answer = 0;
  if (record_) With_Record([&] { answer = record_->Number_Of_Columns; });
  return answer;
}

// The ordinal counts from 1, so ordinal 1 puts the row at the top, and Insert clamps ordinals
// outside the list. The call returns before the row is in, and the row count changes together with
// the rows.
void List_View::Add_To(int item_ordinal, Information the_information) const {
  Post_To_List(record_, [record = record_, item_ordinal, the_information](QTableView&, List_Model& model) {
    model.Insert(item_ordinal - 1, the_information);
    ++record->Number_Of_Rows;
  });
}

void List_View::Add_Data(Information the_information) const {
  Post_To_List(record_, [record = record_, the_information](QTableView&, List_Model& model) {
    // The size is read when the work runs and not when it is queued, so several waiting calls do
    // not all aim at the same row.
    model.Insert(static_cast<int>(model.Rows.size()), the_information);
    ++record->Number_Of_Rows;
  });
}

void List_View::Notify_Item_Update(int item_ordinal) const {
  Post_To_List(record_, [item_ordinal](QTableView&, List_Model& model) {
    // Checked when the work runs, as the list may have become shorter since the call.
    if (item_ordinal >= 1 && item_ordinal <= static_cast<int>(model.Rows.size())) model.Refresh(item_ordinal - 1);
  });
}

void List_View::Remove_From(int item_ordinal) const {
  Post_To_List(record_, [record = record_, item_ordinal](QTableView&, List_Model& model) {
    if (item_ordinal < 1 || item_ordinal > record->Number_Of_Rows) return;
    if (item_ordinal <= static_cast<int>(model.Rows.size())) model.Remove(item_ordinal - 1);
    --record->Number_Of_Rows;
  });
}

void List_View::Remove_All_From() const {
  Post_To_List(record_, [record = record_](QTableView&, List_Model& model) {
    model.Clear();
    record->Number_Of_Rows = 0;
  });
}

void List_View::Reserve_Space_For(int amount) const {
  Post_To_List(record_, [amount](QTableView&, List_Model& model) {
    // Sets aside memory alone: the row count stays the same, and a negative amount counts as 0.
    model.Rows.reserve(static_cast<std::size_t>(std::max(amount, 0)));
  });
}

int List_View::Visible_Region_Of() const {
  int answer = 0;
  With<QTableView>(record_, [&answer](QTableView& view) {
    // Rows share one height, so a division gives the count of whole rows: 205 pixels at 20 per row
    // give 10. The viewport leaves out the header, and the lower bound of 1 prevents a division by
    // zero.
    const int row_height = std::max(view.verticalHeader()->defaultSectionSize(), 1);
    answer = view.viewport()->height() / row_height;
  });
  return answer;
}

void List_View::Make_Visible_In(int item_ordinal) const {
  With_List(record_, [&](QTableView& view, List_Model& model) {
    if (item_ordinal < 1 || item_ordinal > static_cast<int>(model.Rows.size())) return;
    // EnsureVisible scrolls no further than needed, and a row already in view does not move.
    view.scrollTo(model.index(item_ordinal - 1, 0), QAbstractItemView::EnsureVisible);
  });
}

void List_View::Make_Last_Visible_In() const {
  int rows = 0;
  // The count is fetched first and the scrolling is a second trip to the window thread. A row
  // removed between the two is caught by the range check in Make_Visible_In.
  With_Record([&] { rows = record_ ? record_->Number_Of_Rows : 0; });
  if (rows > 0) Make_Visible_In(rows);
}

Information_Array List_View::Selected_Information_From() const {
  Information_Array result;
  With_List(record_, [&](QTableView& view, List_Model& model) {
    // Qt returns the rows in no promised order, so they are sorted to follow the display. The
    // caller gets the information of the rows and not their numbers.
    QModelIndexList selected = view.selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& left, const QModelIndex& right) { return left.row() < right.row(); });
    for (const QModelIndex& index : selected) {
      if (index.row() < static_cast<int>(model.Rows.size())) {
        result.push_back(model.Rows[static_cast<std::size_t>(index.row())]);
      }
    }
  });
  return result;
}

// Replaces the whole selection with one row, or clears it when the ordinal is outside the list, so
// 0 serves to deselect.
void List_View::Select_Row(int item_ordinal) const {
  Post_To_List(record_, [item_ordinal](QTableView& view, List_Model& model) {
    QItemSelectionModel* selection = view.selectionModel();
    if (item_ordinal < 1 || item_ordinal > static_cast<int>(model.Rows.size())) {
      selection->clearSelection();
      return;
    }
    // The current row stays: a new one would scroll the list to it.
    selection->select(model.index(item_ordinal - 1, 0),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  });
}

// Stops the painting and not the changes: rows can still come and go, and Thaw shows the result in
// one repaint. The calls are not counted, so a single Thaw ends several Freezes.
void List_View::Freeze() const {
  With<QTableView>(record_, [](QTableView& view) { view.setUpdatesEnabled(false); });
}

void List_View::Thaw() const {
  With<QTableView>(record_, [](QTableView& view) { view.setUpdatesEnabled(true); });
}

void Column::Set_Title(const std::string& the_title) const {
  const QString title = Private::Wide_Of(the_title);
  With_List(List, [&](QTableView&, List_Model& model) {
    if (Position >= 1 && Position <= static_cast<int>(model.Titles.size())) model.Set_Title(Position - 1, title);
  });
}

void Column::Set_Width(int the_new_width) const {
  With_List(List, [&](QTableView& view, List_Model& model) {
    if (Position >= 1 && Position <= static_cast<int>(model.Titles.size())) {
      // A negative width counts as 0, and the width is scaled on its way to the header just as
      // Add_Column does.
      view.horizontalHeader()->resizeSection(Position - 1, Private::Scaled(std::max(the_new_width, 0)));
    }
  });
}

int Column::Width_Of() const {
  int answer = 0;
  With_List(List, [&](QTableView& view, List_Model& model) {
    if (Position >= 1 && Position <= static_cast<int>(model.Titles.size())) {
      // Turns the pixels back into the units that Set_Width takes. It reads the header, so a width
      // the user has dragged is reported too, and a missing column gives 0.
      answer = std::max(Private::Unscaled(view.horizontalHeader()->sectionSize(Position - 1)), 0);
    }
  });
  return answer;
}

void Column::Sort(Sort_Direction the_direction) const {
  With_List(List, [&](QTableView&, List_Model& model) {
    if (!List->The_Sort_Routine || Position < 1) return;
    List->The_Sort_Column = Position - 1;
    List->The_Sort_Direction = the_direction;
    model.Sort(List->The_Sort_Routine, Position - 1, the_direction);
    // Leaves the opposite direction for the next header click, as the header's own handler does.
    // After a call with Forward, the next click sorts backward instead of repeating the same
    // order.
    List->The_Sort_Direction =
        the_direction == Sort_Direction::Forward ? Sort_Direction::Backward : Sort_Direction::Forward;
  });
}

// ---- Tree view ------------------------------------------------------------------------

Tree_View Tree_View::Create(const Page& parent_page, const Click_Routine& the_click_routine,
                            const Color_Handler& the_color_handler) {
  Tree_View result;
  result.record_ = New_Record(Child_Kind::Tree_View_Child, "");
  result.record_->The_Click_Routine = the_click_routine;
  result.record_->The_Color_Routine = the_color_handler;
  Hand_Over(result.record_, parent_page);
  return result;
}

namespace {

// Does the shared work of both Add_Item forms. They differ in index_of, which receives the parent
// and the converted title and returns the place among the parent's children.
Tree_Item Insert_Item(const std::shared_ptr<Child_Information>& record, const std::string& the_title,
                      Tree_Item the_parent, const std::function<int(QTreeWidgetItem&, const QString&)>& index_of,
                      Information the_information) {
  const QString title = Private::Wide_Of(the_title);
  // Root_Item is the answer when nothing was added, because the tree has no widget or the parent's
  // handle is unknown.
  Tree_Item result = Root_Item;
  With<Tree_Widget>(record, [&](Tree_Widget& tree) {
    QTreeWidgetItem* parent = tree.Parent_Of(the_parent);
    if (parent == nullptr) return;
    // Made without a parent, because Qt would otherwise append it at once and the chosen index
    // would have no effect.
    auto* item = new QTreeWidgetItem(QStringList{title});
    item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(the_information));
    parent->insertChild(std::clamp(index_of(*parent, title), 0, parent->childCount()), item);
    // From here on the handle is accepted; an item missing from this set would be refused by the
    // other methods.
    tree.Items.insert(item);
    result = Handle_Of(item);
  });
  return result;
}

}  // namespace

Tree_Item Tree_View::Add_Item(const std::string& the_title, Tree_Item the_parent, Item_Position the_position,
                              Information the_information) const {
  return Insert_Item(
      record_, the_title, the_parent,
      [the_position](QTreeWidgetItem& parent, const QString& title) {
        switch (the_position) {
          case Item_Position::First:
            return 0;
          case Item_Position::Last:
            return parent.childCount();
          case Item_Position::Sorted:
            break;
        }
        // Finds the place behind all leading titles that are not greater, case ignored, so equal
        // titles stay in the order they were added. Beta added to alpha and beta gets index 2. The
        // result is in order if the children already were.
        int index = 0;
        while (index < parent.childCount() && parent.child(index)->text(0).compare(title, Qt::CaseInsensitive) <= 0) {
          ++index;
        }
        return index;
      },
      the_information);
}

Tree_Item Tree_View::Add_Item(const std::string& the_title, Tree_Item the_parent, Tree_Item after_item,
                              Information the_information) const {
  return Insert_Item(
      record_, the_title, the_parent,
      [after_item](QTreeWidgetItem& parent, const QString&) {
        // Looks among the direct children of the given parent. When after_item is not one of them,
        // the new item goes to the end.
        for (int index = 0; index < parent.childCount(); ++index) {
          if (Handle_Of(parent.child(index)) == after_item) return index + 1;
        }
        return parent.childCount();
      },
      the_information);
}

Tree_Item Tree_View::Get_Parent(Tree_Item the_item) const {
  // Raised on the caller's thread, before any work is sent.
  if (the_item == Root_Item) QV_RAISE(Tree_Item_Is_Root);
  Tree_Item result = Root_Item;
  With<Tree_Widget>(record_, [&](Tree_Widget& tree) {
    QTreeWidgetItem* item = tree.Item_Of(the_item);
    // Qt gives a top-level item no parent, so its answer stays Root_Item. An unknown handle gets
    // the same answer.
    if (item != nullptr && item->parent() != nullptr) result = Handle_Of(item->parent());
  });
  return result;
}

void Tree_View::Rename_Item(Tree_Item the_item, const std::string& new_title) const {
  const QString title = Private::Wide_Of(new_title);
  With<Tree_Widget>(record_, [&](Tree_Widget& tree) {
    if (QTreeWidgetItem* item = tree.Item_Of(the_item)) item->setText(0, title);
  });
}

void Tree_View::Delete_Item(Tree_Item the_item) const {
  With<Tree_Widget>(record_, [&](Tree_Widget& tree) {
    if (the_item == Root_Item) {
      // Clearing the tree deletes its items, so their handles are withdrawn along with them.
      tree.Items.clear();
      tree.clear();
      return;
    }
    QTreeWidgetItem* item = tree.Item_Of(the_item);
    if (item == nullptr) return;
    // The handles go first, while the children can still be walked. Left in the set, a freed
    // address could later be taken for a live item. Deleting the item then removes it from the
    // tree together with its children.
    tree.Forget(item);
    delete item;
  });
}

void Tree_View::Delete_All_Items() const { Delete_Item(Root_Item); }

void Tree_View::Expand_Item(Tree_Item the_item) const {
  With<Tree_Widget>(record_, [&](Tree_Widget& tree) {
    if (QTreeWidgetItem* item = tree.Item_Of(the_item)) item->setExpanded(true);
  });
}

void Tree_View::Ensure_Item_Visible(Tree_Item the_item) const {
  With<Tree_Widget>(record_, [&](Tree_Widget& tree) {
    // Qt expands collapsed ancestors when it scrolls to an item, so an item inside a closed branch
    // becomes visible as well.
    if (QTreeWidgetItem* item = tree.Item_Of(the_item)) tree.scrollToItem(item);
  });
}

// ---- Text view ------------------------------------------------------------------------

Text_View Text_View::Create(const Page& parent_page, bool word_wrapping) {
  Text_View result;
  result.record_ = New_Record(Child_Kind::Text_View_Child, "");
  // Make_Widget reads this once, so it must be set before Hand_Over.
  result.record_->Word_Wrapping = word_wrapping;
  Hand_Over(result.record_, parent_page);
  return result;
}

void Text_View::Append_To(const std::string& the_text, Color the_color, bool ensure_visible) const {
  const QString text = Private::Wide_Of(the_text);
  With<QPlainTextEdit>(record_, [&](QPlainTextEdit& view) {
    QTextDocument* document = view.document();
    // The document's count includes its closing paragraph mark, so an empty view has room for
    // 9999999 characters. A text that does not fit is cut, and a full view drops new text and
    // keeps the old.
    const int room = Text_View_Limit - document->characterCount();
    if (room <= 0) return;
    // A cursor of its own inserts at the end of the document, which leaves the view's own cursor
    // in place. It also works on a read-only view, since that setting binds the user and not the
    // document.
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(Color_Of(the_color));
    cursor.insertText(Private::Cut_Text(text, room), format);
    // Must follow the insertion, because the scroll bar's maximum grows with the text.
    if (ensure_visible) view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
  });
}

void Text_View::Append_Line_To(const std::string& the_text, Color the_color, bool ensure_visible) const {
  // Text and line end travel in one call, so text appended from another thread cannot come between
  // them.
  Append_To(the_text + "\n", the_color, ensure_visible);
}

void Text_View::Clear() const {
  With<QPlainTextEdit>(record_, [](QPlainTextEdit& view) { view.clear(); });
}

// ---- Check boxes and boxes with a check box as title --------------------------------------

namespace {

bool Check_State_Of(const std::shared_ptr<Child_Information>& record) {
  bool answer = false;
  With<QCheckBox>(record, [&answer](QCheckBox& check_box) { answer = check_box.isChecked(); });
  return answer;
}

void Set_Check(const std::shared_ptr<Child_Information>& record, bool is_checked) {
  // Qt sends clicked for the user's clicks and not for setChecked, so a change by the program does
  // not run the check box's action.
  With<QCheckBox>(record, [is_checked](QCheckBox& check_box) { check_box.setChecked(is_checked); });
}

// Finds the check box that serves as a control's title. It returns a reference, so the null answer
// must be an object that outlives the call; With does nothing when it is handed that one.
const std::shared_ptr<Child_Information>& Title_Of(const std::shared_ptr<Child_Information>& record) {
  static const std::shared_ptr<Child_Information> none;
  return record ? record->Buddy_Child : none;
}

}  // namespace

Check_Box Check_Box::Create(const Page& parent_page, const std::string& the_title,
                            const Action_Routine& the_action_routine) {
  Check_Box result;
  result.record_ = New_Record(Child_Kind::Check_Box_Child, the_title);
  result.record_->The_Action_Routine = the_action_routine;
  Hand_Over(result.record_, parent_page);
  return result;
}

bool Check_Box::Is_Checked() const { return Check_State_Of(record_); }
void Check_Box::Set() const { Set_Check(record_, true); }
void Check_Box::Clear() const { Set_Check(record_, false); }

// The checked boxes keep their state in the title's widget and have no flag of their own that
// could disagree with it.
bool Checked_Edit_Box::Is_Checked() const { return Check_State_Of(Title_Of(record_)); }
void Checked_Edit_Box::Set() const { Set_Check(Title_Of(record_), true); }
void Checked_Edit_Box::Clear() const { Set_Check(Title_Of(record_), false); }
bool Checked_Combo_Box::Is_Checked() const { return Check_State_Of(Title_Of(record_)); }
void Checked_Combo_Box::Set() const { Set_Check(Title_Of(record_), true); }
void Checked_Combo_Box::Clear() const { Set_Check(Title_Of(record_), false); }

// ---- Edit boxes ------------------------------------------------------------------------

namespace {

std::shared_ptr<Child_Information> New_Edit_Box(const std::string& the_title, const std::string& initial_text,
                                                const Action_Routine& the_action_routine, bool is_password,
                                                bool is_modifiable, int the_size, int the_title_size, bool is_checked) {
  // Checked before anything is made. Buddy_For returns null for an empty title, and the check
  // box's action is set through that pointer below.
  if (is_checked && the_title.empty()) throw Constraint_Error("a checked edit box needs a title");
  auto record = New_Record(Child_Kind::Edit_Box_Child, initial_text);
  record->The_Action_Routine = the_action_routine;
  record->Is_Password = is_password;
  record->Is_Modifiable = is_modifiable;
  // In the edit box's own record this field holds the size of the box; the size of the title is in
  // the title's record.
  record->The_Title_Size = the_size;
  record->Buddy_Child = Buddy_For(is_checked ? Child_Kind::Check_Box_Child : Child_Kind::Static_Child, the_title,
                                  the_size, the_title_size, false);
  // Ticking the title runs the same action as leaving the edit field, so the client's routine has
  // to look at both.
  if (is_checked) record->Buddy_Child->The_Action_Routine = the_action_routine;
  return record;
}

}  // namespace

Plain_Edit_Box Plain_Edit_Box::Create(const Page& parent_page, const std::string& the_title,
                                      const std::string& initial_text, const Action_Routine& the_action_routine,
                                      bool is_password, bool is_modifiable, int the_size, int the_title_size) {
  Plain_Edit_Box result;
  result.record_ = New_Edit_Box(the_title, initial_text, the_action_routine, is_password, is_modifiable, the_size,
                                the_title_size, false);
  Hand_Over(result.record_, parent_page);
  return result;
}

Checked_Edit_Box Checked_Edit_Box::Create(const Page& parent_page, const std::string& the_title,
                                          const std::string& initial_text, const Action_Routine& the_action_routine,
                                          bool is_password, bool is_modifiable, int the_size, int the_title_size) {
  Checked_Edit_Box result;
  result.record_ = New_Edit_Box(the_title, initial_text, the_action_routine, is_password, is_modifiable, the_size,
                                the_title_size, true);
  Hand_Over(result.record_, parent_page);
  return result;
}

void Edit_Box::Set_Text(const std::string& the_text) const {
  const QString text = Private::Wide_Of(the_text);
  With<QLineEdit>(record_, [&text](QLineEdit& edit) {
    edit.setText(text);
    // After setText the cursor is at the end, and a long text would show its last part.
    edit.setCursorPosition(0);
  });
}

std::string Edit_Box::Contents_Of() const {
  QString text;
  // The limit counts UTF-16 units and is applied before the conversion, so the result can have
  // more bytes than that: 249 letters of two bytes each give 498.
  With<QLineEdit>(record_, [&text](QLineEdit& edit) { text = Private::Cut_Text(edit.text(), Edit_Text_Limit); });
  return Private::Utf8_Of(text);
}

// ---- Combo boxes ----------------------------------------------------------------------

namespace {

std::shared_ptr<Child_Information> New_Combo_Box(const std::string& the_title, const Action_Routine& the_action_routine,
                                                 Combo_Style the_style, int the_size, int the_title_size,
                                                 bool is_checked) {
  if (is_checked && the_title.empty()) throw Constraint_Error("a checked combo box needs a title");
  auto record = New_Record(Child_Kind::Combo_Box_Child, "");
  record->The_Action_Routine = the_action_routine;
  record->Is_Modifiable = the_style.Modifiable;
  // Add_Text reads this flag at each insertion. The Qt box itself is not told to sort.
  record->Is_Sorted = the_style.Sorted;
  record->The_Title_Size = the_size;
  record->Buddy_Child = Buddy_For(is_checked ? Child_Kind::Check_Box_Child : Child_Kind::Static_Child, the_title,
                                  the_size, the_title_size, false);
  // Ticking the title runs the same action as a choice in the box.
  if (is_checked) record->Buddy_Child->The_Action_Routine = the_action_routine;
  return record;
}

// The first item that begins with the text, case ignored; -1 when none does.
int Index_Beginning_With(const QComboBox& combo, const QString& text) {
  for (int index = 0; index < combo.count(); ++index) {
    // The first match in list order wins, even when a later item equals the text: with Port 10
    // ahead of Port 1, the text port 1 finds Port 10.
    if (combo.itemText(index).startsWith(text, Qt::CaseInsensitive)) return index;
  }
  return -1;
}

}  // namespace

Plain_Combo_Box Plain_Combo_Box::Create(const Page& parent_page, const std::string& the_title,
                                        const Action_Routine& the_action_routine, Combo_Style the_style, int the_size,
                                        int the_title_size) {
  Plain_Combo_Box result;
  result.record_ = New_Combo_Box(the_title, the_action_routine, the_style, the_size, the_title_size, false);
  Hand_Over(result.record_, parent_page);
  return result;
}

Checked_Combo_Box Checked_Combo_Box::Create(const Page& parent_page, const std::string& the_title,
                                            const Action_Routine& the_action_routine, Combo_Style the_style,
                                            int the_size, int the_title_size) {
  Checked_Combo_Box result;
  result.record_ = New_Combo_Box(the_title, the_action_routine, the_style, the_size, the_title_size, true);
  Hand_Over(result.record_, parent_page);
  return result;
}

void Combo_Box::Add_Text(const std::string& the_text) const {
  const QString text = Private::Wide_Of(the_text);
  With<QComboBox>(record_, [&](QComboBox& combo) {
    // Unsorted boxes append. A sorted box takes the text behind all leading items that are not
    // greater, case ignored, which keeps the order as long as the items came through this method.
    int index = combo.count();
    if (record_->Is_Sorted) {
      index = 0;
      while (index < combo.count() && combo.itemText(index).compare(text, Qt::CaseInsensitive) <= 0) ++index;
    }
    // Read before the insertion, which may change it.
    const int current = combo.currentIndex();
    combo.insertItem(index, text);
    // An item added to an empty box is not selected by adding it.
    if (current < 0) combo.setCurrentIndex(-1);
  });
}

void Combo_Box::Insert_Text(int at_index, const std::string& the_text) const {
  const QString text = Private::Wide_Of(the_text);
  With<QComboBox>(record_, [&](QComboBox& combo) {
    const int current = combo.currentIndex();
    // The index counts from 0, unlike the ordinals of a list view, and is clamped, so a large one
    // appends. The place is taken as given even in a sorted box.
    combo.insertItem(std::clamp(at_index, 0, combo.count()), text);
    if (current < 0) combo.setCurrentIndex(-1);
  });
}

void Combo_Box::Remove_Text(const std::string& the_text) const {
  const QString text = Private::Wide_Of(the_text);
  With<QComboBox>(record_, [&](QComboBox& combo) {
    // The text may be just the beginning of an item, and one call removes at most one item.
    const int index = Index_Beginning_With(combo, text);
    if (index >= 0) combo.removeItem(index);
  });
}

void Combo_Box::Clear_Contents_Of() const {
  With<QComboBox>(record_, [](QComboBox& combo) {
    combo.clear();
    // In a modifiable box, typed text is separate from the items and is emptied as well.
    combo.clearEditText();
  });
}

void Combo_Box::Select_Text(const std::string& the_text) const {
  const QString text = Private::Wide_Of(the_text);
  With<QComboBox>(record_, [&](QComboBox& combo) {
    const int index = Index_Beginning_With(combo, text);
    // Without a match the present choice stays. The program's choice sends no activated signal, so
    // the action does not run.
    if (index >= 0) combo.setCurrentIndex(index);
  });
}

void Combo_Box::Select_First() const {
  With<QComboBox>(record_, [](QComboBox& combo) {
    if (combo.count() > 0) combo.setCurrentIndex(0);
  });
}

void Combo_Box::Deselect() const {
  With<QComboBox>(record_, [](QComboBox& combo) {
    // Index -1 means that no item is chosen; the items themselves stay in the box.
    combo.setCurrentIndex(-1);
    combo.clearEditText();
  });
}

std::string Combo_Box::Contents_Of() const {
  QString text;
  With<QComboBox>(record_, [&text](QComboBox& combo) {
    // A modifiable box shows the chosen item in its edit field, or what was typed there.
    text = combo.isEditable() ? combo.currentText() : (combo.currentIndex() >= 0 ? combo.currentText() : QString());
    // Cut after the choice of text, so that typed text and items obey the same limit.
    text = Private::Cut_Text(text, Combo_Text_Limit);
  });
  return Private::Utf8_Of(text);
}

}  // namespace Gui
