// Process-wide store of named values.
//
// One ordered list of {name, value}; names are compared exactly and keep
// the order in which they were first added. The store comes into being at
// the first call other than clearing and is dropped by AXITGLOBAL.
//
// Ownership: a value whose class is exactly FONT, BRUSH, DRAWOBJECT or
// HELPDISPLAY (Object::className()) is owned by the store; its Destroy()
// is called when its entry is removed (KILL) or the store is cleared
// (CLEARALL). An object stored under several names is destroyed once,
// when the last of its entries goes. Overwriting a value never destroys
// the old one; subclasses of the four classes are never destroyed.
//
// Only the GUI thread uses the store; there is no locking.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/value.h"

namespace qx {

enum class GlobalMode { GET, SET, ADD, CLEARALL, KILL };

// The single routine behind the wrappers below.
// GET: the stored value, empty when missing (adds nothing).
// SET/ADD: stores; returns the old value, or the new one when the name was new.
// KILL: removes the entry; returns the value it had (empty when missing).
// CLEARALL: destroys the owned objects and drops the store; returns empty.
Value FUNGLOBAL(std::string_view name, const Value& value, GlobalMode mode);

Value GETGLOBAL(std::string_view name);
Value SETGLOBAL(std::string_view name, const Value& value);
Value ADDGLOBAL(std::string_view name, const Value& value);
Value AXITGLOBAL();

// True when the object's own class name equals one of the names.
bool ISINSTANCEINLIST(const Value& object, const std::vector<std::string>& classNames);

// Helpers for callers.
// The text stored under the name; "" when missing or not a text.
std::string globalText(std::string_view name);
// The two most read values, each through its own name so that a misspelt
// name does not compile: the data folder and the settings folder of the
// school as the start stores them (both end with "/"; "" before the start).
inline constexpr std::string_view kDataFolderGlobal = "CDATPFAD";
inline constexpr std::string_view kSettingsFolderGlobal = "CINIPFAD";
std::string globalDataFolder();
std::string globalSettingsFolder();
// Names in store order; empty when there is no store.
std::vector<std::string> globalNames();
// Whether the store exists (false before the first call and after AXITGLOBAL).
bool globalStoreExists();

}  // namespace qx
