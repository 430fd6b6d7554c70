// Lists that come from outside, made fit for the page: the page draws them
// keyed by an id and cannot draw a list in which one key stands twice, so a
// service that repeats an entry must not blank the whole list.
#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/json/json.h"

namespace lists {

// Drops every element whose key (`key_of(element)`, a text) was seen in an
// earlier element; the first of each key stays, in its place.
template <class T, class KeyOf>
void drop_repeats(std::vector<T>& list, KeyOf key_of) {
  std::unordered_set<std::string> seen;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!seen.insert(std::string(key_of(std::as_const(list[i])))).second) continue;
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
}

// The same for the elements of a JSON array; any other value is left alone.
template <class KeyOf>
void drop_repeats(base::json::Value& array, KeyOf key_of) {
  if (array.is_array()) drop_repeats(array.get_ref<base::json::Value::array_t&>(), key_of);
}

// A JSON value as the page reads an id: a text as it is, a finite number
// written out (whole numbers up to 2^53 as plain decimals, others in their
// shortest form), anything else "".
std::string key_text(const base::json::Value& value);

// key_text of member `key` of an object; "" when it is no object or lacks it.
std::string member_key_text(const base::json::Value& object, std::string_view key);

}  // namespace lists
