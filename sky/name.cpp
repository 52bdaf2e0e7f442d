// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sky/name.h"

#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace Name {

namespace {

// The favorites entries live for the whole run; a deque keeps their addresses stable.
std::mutex Elements_Lock;
std::deque<Element_Data> The_Elements;

// The actual catalog: the favorites list and the current target list.
std::shared_mutex Catalog_Lock;
// Head of the chain linked by Next; null means no favorites, and Define then builds an empty list
// for them.
Element_Access The_Element_List = nullptr;
std::unique_ptr<Id_List> The_Id_List = std::make_unique<Id_List>();

const Element_Data& Entry_Of(const Id& item) {
  if (item.Element == nullptr) QV_RAISE(Internal_Error);
  return *item.Element;
}

// Messier 31 gives "31", plus a blank and the object's name if it has one. Number 0 raises
// Constraint_Error through Object_Of.
std::string Number_Part(const Id& item) {
  std::string text = std::to_string(item.Element_Number);
  const std::string name = Data::Name_Of(Object_Of(item));
  if (!name.empty()) text += " " + name;
  return text;
}

}  // namespace

// The lock covers only the making of the entry; the caller fills it afterwards without a lock.
// Kind starts as Landmark even when is_landmark is false, so the caller has to set it for other
// targets.
Element_Access New_Element(bool is_landmark) {
  const std::lock_guard<std::mutex> lock(Elements_Lock);
  Element_Data& element = The_Elements.emplace_back();
  element.Is_Landmark = is_landmark;
  return &element;
}

// Favorites are compared by their numbering, not by address. A favorites entry numbered Messier 31
// still differs from the Messier catalog's id 31, because the catalogs differ.
bool operator==(const Id& left, const Id& right) {
  if (left.Data_Id != right.Data_Id) return false;
  if (left.Data_Id != Data::Kind::Favorites) return left.Element_Number == right.Element_Number;
  if (left.Element == nullptr || right.Element == nullptr) return left.Element == right.Element;
  return left.Element->Number == right.Element->Number && left.Element->Number_Id == right.Element->Number_Id;
}

bool Is_Known(const Id& item) { return item.Data_Id != Data::Kind::Favorites || item.Element != nullptr; }

bool Is_Visible(const Id& item) { return item.Is_Visible; }

Object_Kind Kind_Of(const Id& item) {
  switch (item.Data_Id) {
    case Data::Kind::Favorites:
      return Entry_Of(item).Kind;
    case Data::Kind::Neo:
      return Object_Kind::Near_Earth_Object;
    default:
      return Object_Kind::Sky_Object;
  }
}

Data::Object Object_Of(const Id& item) {
  if (item.Data_Id == Data::Kind::Favorites) {
    const Element_Data& entry = Entry_Of(item);
    if (entry.Is_Landmark) QV_RAISE(Internal_Error);
    return entry.Object;
  }
  if (item.Element_Number == 0) throw Constraint_Error("catalog number 0");
  return Data::Object_Of(item.Element_Number, item.Data_Id);
}

Data::Object_Type Type_Of(const Id& item) {
  // Checking the kind first keeps landmarks away from Object_Of, which would raise Internal_Error
  // for them.
  if (Kind_Of(item) == Object_Kind::Sky_Object) return Data::Type_Of(Object_Of(item));
  return Data::Object_Type::Unknown;
}

float Magnitude_Of(const Id& item) {
  if (Kind_Of(item) == Object_Kind::Sky_Object) return Data::Magnitude_Of(Object_Of(item));
  // lowest() is the most negative float; min() would be a tiny positive number and could fail a
  // negative magnitude limit.
  return std::numeric_limits<float>::lowest();
}

Space::Direction Direction_Of(const Id& item, Time::Ut ut) { return Data::Direction_Of(Object_Of(item), ut); }

Earth::Direction Direction_Of(const Id& item) {
  if (item.Data_Id != Data::Kind::Favorites) QV_RAISE(Internal_Error);
  const Element_Data& entry = Entry_Of(item);
  if (!entry.Is_Landmark) QV_RAISE(Internal_Error);
  return entry.Direction;
}

std::string Image_Of(const Id& item) {
  switch (item.Data_Id) {
    case Data::Kind::Favorites:
      return Entry_Of(item).Name;
    case Data::Kind::Caldwell:
      return "C" + Number_Part(item);
    case Data::Kind::Hip:
      return "HIP " + Number_Part(item);
    case Data::Kind::Hr:
      return "HR " + Number_Part(item);
    case Data::Kind::Messier:
      return "M" + Number_Part(item);
    case Data::Kind::Neo:
      return Data::Name_Of(Object_Of(item));
    case Data::Kind::Ngc:
      return "NGC " + Number_Part(item);
    case Data::Kind::Ocl:
      return "OCl " + Number_Part(item);
    case Data::Kind::Quasars:
      return "3C " + Number_Part(item);
  }
  QV_RAISE(Internal_Error);
}

std::string Prefix_Of(const Id& item) {
  if (item.Data_Id != Data::Kind::Favorites) return "";
  const Element_Data& entry = Entry_Of(item);
  if (entry.Number_Id != Selector::Enumerated) return "";
  std::string number = std::to_string(entry.Number);
  // Pads with blanks on the right, so "5" becomes "5  " and the prefixes line up.
  number.resize(3, ' ');
  return "S" + number;
}

bool Matches(const Id& item, Selector number_id, std::uint32_t number) {
  if (!item.Is_Visible) return false;
  if (item.Data_Id != Data::Kind::Favorites) return item.Element_Number == number;
  const Element_Data& entry = Entry_Of(item);
  return entry.Number == number && entry.Number_Id == number_id;
}

// Leaves Was_Visible alone: it records what is displayed, and Update needs the difference between
// the two flags to find the rows to change.
bool Visibility_Changed_For(Id& item, bool visible) {
  item.Is_Visible = visible;
  return visible != item.Was_Visible;
}

void Clear_History_For(Id_List& targets) {
  for (std::int32_t index = 0; index < targets.Last; ++index) targets.Ids[index].Was_Visible = false;
}

// With A shown and visible, B shown but now hidden, and C newly visible, the calls are remove(2),
// then insert(C, 2).
void Update(Id_List_Access targets, const Remove_Callback& remove, const Insert_Callback& insert) {
  std::int32_t row = 0;
  for (std::int32_t index = 0; index < targets->Last; ++index) {
    Id& item = targets->Ids[index];
    if (item.Was_Visible) {
      if (item.Is_Visible) {
        row += 1;
      } else {
        // The row count stays, since the rows below move up into the gap.
        remove(row + 1);
        item.Was_Visible = false;
      }
    } else if (item.Is_Visible) {
      // The pointer leads into the caller's list, so it is valid only as long as that list.
      insert(&item, row + 1);
      item.Was_Visible = true;
      row += 1;
    }
  }
}

Id Item_Of(const Id_List& list, std::string_view image) {
  for (std::int32_t index = 0; index < list.Last; ++index) {
    if (Image_Of(list.Ids[index]) == image) return list.Ids[index];
  }
  return No_Id;
}

void Set_Favorites(Element_Access first) {
  const std::unique_lock<std::shared_mutex> lock(Catalog_Lock);
  The_Element_List = first;
}

void Define(Data::Kind list) {
  const std::unique_lock<std::shared_mutex> lock(Catalog_Lock);
  Id_List& targets = *The_Id_List;
  targets.Kind = list;
  targets.Last = 0;
  const auto append = [&targets](const Id& item) {
    // Checked before the write, so the 10000th target raises while the first 9999 stay in the
    // list.
    if (targets.Last >= Max_Ids) {
      throw Constraint_Error("more than " + std::to_string(Max_Ids) + " targets");
    }
    targets.Ids[targets.Last] = item;
    targets.Last += 1;
  };
  if (list == Data::Kind::Favorites) {
    for (Element_Access element = The_Element_List; element != nullptr; element = element->Next) {
      append(Id{Data::Kind::Favorites, false, false, element, 0});
    }
  } else {
    std::uint32_t number = 0;
    try {
      for (;;) {
        // Starting from 0, each call gives the next number that follows; End_Of_List is the normal
        // way out of the loop, whereas Constraint_Error from append passes on to the caller.
        number = Data::Next_Of(number, list);
        append(Id{list, false, false, nullptr, number});
      }
    } catch (const Data::End_Of_List&) {
      // every number of the catalog is in the list
    }
  }
}

// Flags changed in the copy do not reach the shared list, but favorites ids in it still point to
// the shared entries.
Id_List Actual_List() {
  const std::shared_lock<std::shared_mutex> lock(Catalog_Lock);
  return *The_Id_List;
}

void Reset_For_Tests() {
  {
    // The lists let go of the entries before these are destroyed below, so no shared pointer to a
    // dead entry remains.
    const std::unique_lock<std::shared_mutex> lock(Catalog_Lock);
    The_Element_List = nullptr;
    *The_Id_List = Id_List{};
  }
  const std::lock_guard<std::mutex> lock(Elements_Lock);
  The_Elements.clear();
}

}  // namespace Name
