// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Targets: anything the mount can be sent to. Name::Id identifies a target (a numbered
// object of a built-in catalog, a near-earth object, or an entry of the favorites file)
// and this unit answers what the program asks about one: its text, kind, object,
// direction, magnitude and visibility.
//
// The unit also keeps the program's current target list: the favorites entries (given
// once at start-up) and the ids of the catalog the user chose (Define), under one
// reader-writer lock. The target thread copies the list (Actual_List), marks what is
// visible and passes the changes to the main window's list through Update.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "astronomy/earth.h"
#include "astronomy/space.h"
#include "astronomy/time.h"
#include "foundation/exceptions.h"
#include "pointing/name_types.h"
#include "sky/data.h"

namespace Name {

// What a target is; it decides where its direction comes from.
enum class Object_Kind : std::uint8_t {
  Landmark = 0,
  Moon = 1,
  Sun = 2,
  Planet = 3,
  Near_Earth_Object = 4,
  Small_Solar_System_Body = 5,
  Sky_Object = 6,
};

// How a favorites entry is numbered for keypad entry.
enum class Selector : std::uint8_t {
  Enumerated = 0,  // its running number in the favorites file
  Caldwell = 1,    // its Caldwell number
  Messier = 2,     // its Messier number
};

// One favorites entry. Entries are made by New_Element, filled by the favorites reader,
// and neither changed nor freed once the list is given to Set_Favorites.
struct Element_Data {
  bool Is_Landmark = false;
  Object_Kind Kind = Object_Kind::Landmark;
  std::uint32_t Number = 0;
  Selector Number_Id = Selector::Enumerated;
  std::string Name;
  Element_Data* Next = nullptr;           // the next entry of the favorites list
  Earth::Direction Direction{};           // landmarks only: fixed altitude and azimuth
  Data::Object Object = Data::Undefined;  // all others; 0 for moon, sun, planets, small bodies
  std::string Source_Name;                // small bodies and near-earth objects: the name of their file
};

// A new entry that lives for the rest of the run: empty name, no Next, direction and
// object 0.
Element_Access New_Element(bool is_landmark);

// The identifier of a target (Name::Id, Name::No_Id) is in pointing/name_types.h.
using Id_Access = Id*;

// Different catalogs differ; catalog ids are equal when their numbers are; favorites ids
// when both have no entry, or both have one and the entries have the same Number and
// Number_Id. The visibility flags are ignored.
bool operator==(const Id& left, const Id& right);

// A whole target list: Ids[0 .. Last - 1] are valid (the list's positions 1 .. Last).
inline constexpr std::int32_t Max_Ids = 9999;

struct Id_List {
  Data::Kind Kind = Data::Kind::Quasars;
  std::array<Id, Max_Ids> Ids{};
  std::int32_t Last = 0;  // 0 .. Max_Ids
};

using Id_List_Access = Id_List*;

QV_DECLARE_EXCEPTION(Internal_Error, "Name.Internal_Error");

// -- questions about one target. Every question but Is_Known about a favorites id needs
// its entry: asking it of No_Id raises Internal_Error.

// False only for a favorites id without entry.
bool Is_Known(const Id& item);
bool Is_Visible(const Id& item);
Object_Kind Kind_Of(const Id& item);

// The target's object in the object table; a landmark has none (Internal_Error).
Data::Object Object_Of(const Id& item);

// The object's type for a sky object, Unknown for every other kind.
Data::Object_Type Type_Of(const Id& item);

// The object's magnitude for a sky object, otherwise the lowest finite float, so that
// every magnitude limit lets such targets pass.
float Magnitude_Of(const Id& item);

// The apparent direction of the target's object at Ut: the position function of sky
// objects.
Space::Direction Direction_Of(const Id& item, Time::Ut ut);

// The fixed horizontal direction of a landmark entry; any other id raises Internal_Error.
Earth::Direction Direction_Of(const Id& item);

// The display text: the entry's name, "C", "HIP ", "HR ", "M", "NGC ", "OCl ", "3C "
// followed by the number (and one blank and the object's name when it has one), or the
// name of a near-earth object.
std::string Image_Of(const Id& item);

// "S" and the running number of an enumerated favorites entry in three characters
// ("S5  ", "S12 ", "S123"); "" for every other id.
std::string Prefix_Of(const Id& item);

// Keypad entry: False when Item is not visible; a catalog id by its number (Number_Id
// ignored), a favorites entry by its Number and Number_Id.
bool Matches(const Id& item, Selector number_id, std::uint32_t number);

// -- visibility bookkeeping

// Sets Is_Visible and tells whether it now differs from Was_Visible.
bool Visibility_Changed_For(Id& item, bool visible);

// Was_Visible := False for every valid id.
void Clear_History_For(Id_List& targets);

// Brings the displayed rows in line with the flags: for each valid id in order, one
// that was shown and is no longer visible is removed (Remove with its row, from 1), one
// not shown and now visible is inserted (Insert with the id and its row), and
// Was_Visible follows.
using Remove_Callback = std::function<void(std::int32_t list_index)>;
using Insert_Callback = std::function<void(Id_Access item, std::int32_t list_index)>;
void Update(Id_List_Access targets, const Remove_Callback& remove, const Insert_Callback& insert);

// The first valid id whose Image_Of is exactly Image; No_Id when there is none.
Id Item_Of(const Id_List& list, std::string_view image);

// -- the current list (under the lock of the actual catalog)

// Makes First (linked by Next) the favorites list; the favorites reader calls it once.
void Set_Favorites(Element_Access first);

// Rebuilds the current list for that catalog: the favorites entries in order, or every
// number of the catalog that has an object. More than Max_Ids targets raise
// Constraint_Error; the list then keeps the first Max_Ids.
void Define(Data::Kind list);

// A copy of the current list.
Id_List Actual_List();

// For tests: no entries, no favorites and an empty current list, as in a fresh process
// (every Element_Access handed out before is invalid).
void Reset_For_Tests();

}  // namespace Name
