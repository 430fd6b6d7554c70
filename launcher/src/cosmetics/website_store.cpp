/*
 * Talks to the community website for the shop and combines its answers with local item lists.
 * Requests built by the GET helper pass through one sender, which sets the time limit and turns
 * the body into JSON. The inventory path needs a link token and reports its errors; the creators
 * path sends none and falls back from memory to website to file, so the catalogue always has a
 * result. The creator cache is shared between callers and guarded by its own lock.
 */
#include "launcher/src/cosmetics/website_store.h"

#include <map>
#include <system_error>

#include "base/files/files.h"
#include "base/lists/lists.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/cosmetics/catalogue.h"
#include "launcher/src/cosmetics/creators.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/link/website.h"
#include "launcher/src/link/website_call.h"

namespace cosmetics {

namespace json = base::json;

namespace {

// Only the id must be present; a missing flag keeps its default of false. The table is built on
// first use, so the inventory table can refer to it without depending on initialisation order
// between statics.
const json::Table<Owned>& owned_table() {
  static const json::Table<Owned> table{
      "Owned",
      {json::required_field("id", &Owned::id), json::field("owned", &Owned::owned),
       json::field("equipped", &Owned::equipped)}};
  return table;
}

// A reply without items or balance fails to decode. Categories may be absent, and merge_inventory
// then chooses the default kinds.
const json::Table<Inventory>& inventory_table() {
  static const json::Table<Inventory> table{
      "Inventory",
      {json::required_field("items", &Inventory::items, json::list(json::record(owned_table()))),
       json::required_field("balance", &Inventory::balance),
       json::field("categories", &Inventory::categories)}};
  return table;
}

// A reply of the website that does not read.
base::Error unexpected_reply(const std::string& detail) {
  return base::Error(base::ErrorKind::server, std::string(weblink::kUnexpectedReplyPrefix) + detail)
      .from(base::Service::website, base::Area::store);
}

// A failed read or parse gives an empty list, because this is the last fallback and the built-in
// items remain without it.
std::vector<Cosmetic> read_creators_file(const std::filesystem::path& path) {
  // A cache of a reply: the reply has its own cap, below this one.
  auto text = base::read_file(path, base::kEditableFileLimit);
  if (!text) return {};
  auto list = parse_cosmetics_json(*text);
  if (!list) return {};
  return std::move(*list);
}

// The creators' list from the website, written to the cache file; none when
// the request or its reply fails.
std::optional<std::vector<Cosmetic>> fetch_creators(std::string_view link_api_url,
                                                    const http::Client& client,
                                                    const std::filesystem::path& data_dir) {
  // No token is asked for, so the empty loader passed here is not called.
  auto reply = store_get(link_api_url, kCreatorsPath, client, false, {});
  if (!reply) return std::nullopt;
  auto parsed = parse_creator_list(*reply);
  if (!parsed) return std::nullopt;
  auto list = creator_to_cosmetic(std::move(parsed->items), link_api_url);
  const auto path = creators_cache_path(data_dir);
  (void)base::make_folders(path.parent_path(), 0700);  // in the data folder
  // Failing to save is ignored, and the fetched list is returned all the same. A reply that does
  // not parse has already returned above, so it cannot overwrite the last good file.
  if (auto text = write_cosmetics_json(list)) (void)base::write_file_atomic(path, *text);
  return list;
}

}  // namespace

LinkTokenLoader link_token_loader(const auth::SecretStore& secrets) {
  // The store is captured by copy, so the loader may outlive the reference passed in. The token is
  // loaded anew at each call.
  return [secrets] { return weblink::load_link_token(secrets); };
}

base::Result<json::Value> website_send_json(const http::Client& client, http::Request request) {
  // Set here and not by the callers, so a request cannot reach the website through this function
  // without the limit.
  request.timeout_after(kStoreRequestLimit);
  auto reply = weblink::send_website_request_ok(client, std::move(request), base::Area::store);
  if (!reply) return base::fail(std::move(reply));
  auto value = json::parse(reply->body, {json::Duplicates::last_wins});
  if (!value) return std::unexpected(unexpected_reply(http::decode_error(*reply).text()));
  return std::move(*value);
}

base::Result<json::Value> store_get(std::string_view link_api_url, std::string_view path,
                                    const http::Client& client, bool with_token,
                                    const LinkTokenLoader& load_token) {
  // A bad address is reported before the token is loaded.
  auto address = weblink::website_url(link_api_url, path);
  if (!address) return base::fail(std::move(address));
  auto request = http::Request::get(std::move(*address));
  if (with_token) {
    // Calling an empty std::function would throw, so an empty loader is treated like one that
    // finds no token.
    auto token = load_token ? load_token() : std::nullopt;
    if (!token) return base::fail(base::ErrorKind::refused, std::string(kLinkFirstText));
    request.bearer_auth(*token).no_redirects();
  }
  return website_send_json(client, std::move(request));
}

json::Result<Inventory> parse_inventory(const json::Value& reply) {
  return json::decode_value(reply, inventory_table());
}

base::Result<ShopItems> merge_inventory(std::vector<Cosmetic> list, const json::Value& reply) {
  auto inventory = parse_inventory(reply);
  if (!inventory) return std::unexpected(unexpected_reply(inventory.error().text()));
  std::map<std::string, Owned, std::less<>> by_id;
  // Assigning through the index lets a later entry replace an earlier one with the same id. The
  // key is copied from the entry before the assignment moves it.
  for (Owned& entry : inventory->items) by_id[entry.id] = std::move(entry);
  // The reply overrides flags the list already carries: an item it does not mention becomes
  // unequipped, and unowned unless it is a free emote. A free emote is owned without an entry but
  // still needs one to be equipped.
  for (Cosmetic& item : list) {
    auto it = by_id.find(item.id);
    item.owned = is_free_emote(item) || (it != by_id.end() && it->second.owned);
    item.equipped = it != by_id.end() && it->second.equipped;
  }
  const auto& kinds = inventory->categories;
  // An empty list of kinds counts as none given; passing it on would filter out every item.
  auto kept = filter_store_kinds(std::move(list),
                                 kinds && !kinds->empty() ? *kinds : default_store_kinds());
  return ShopItems{std::move(kept), inventory->balance};
}

// Emotes and capes are decided before the slot is looked at, so a slot on such an item does not
// change its kind. Their two names have to match default_store_kinds. An item without a slot in
// category "Hoofd" gives "hoofd".
std::string store_kind(const Cosmetic& item) {
  if (item.category == kEmotesCategory) return "emote";
  if (item.category == kCapesCategory) return "cape";
  if (item.slot) return *item.slot;
  return base::to_lower(item.category);
}

std::vector<Cosmetic> filter_store_kinds(std::vector<Cosmetic> list,
                                         const std::vector<std::string>& kinds) {
  std::vector<Cosmetic> out;
  for (Cosmetic& item : list) {
    const std::string kind = store_kind(item);
    for (const auto& k : kinds) {
      if (k == kind) {
        out.push_back(std::move(item));
        // The item has been moved away, so the search must stop: with kinds {"cape", "cape"} a
        // second match would add a moved-from item.
        break;
      }
    }
  }
  return out;
}

std::vector<std::string> default_store_kinds() { return {"cape", "emote"}; }

base::Result<ShopItems> load_inventory(std::vector<Cosmetic> list, std::string_view link_api_url,
                                       const http::Client& client,
                                       const LinkTokenLoader& load_token) {
  auto reply = store_get(link_api_url, kInventoryPath, client, true, load_token);
  if (!reply) return base::fail(std::move(reply));
  return merge_inventory(std::move(list), *reply);
}

std::optional<std::vector<Cosmetic>> CreatorCache::fresh(
    std::chrono::steady_clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (!entry_) return std::nullopt;
  // The age is cut to whole seconds: 59.9 s counts as 59 and is still fresh, 60 s is not. A steady
  // clock keeps changes of the system time out of it.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - entry_->first);
  if (age >= kCreatorCacheLife) return std::nullopt;
  // Returns a copy made under the lock, so load_catalogue can move the items out without touching
  // the cache.
  return entry_->second;
}

void CreatorCache::store(std::chrono::steady_clock::time_point now, std::vector<Cosmetic> list) {
  std::lock_guard lock(mutex_);
  entry_.emplace(now, std::move(list));
}

CreatorCache& shared_creator_cache() {
  // Created at the first call; the language makes that initialisation safe when several threads
  // arrive together.
  static CreatorCache cache;
  return cache;
}

std::vector<Cosmetic> load_catalogue(std::string_view link_api_url, const http::Client& client,
                                     const std::filesystem::path& data_dir,
                                     const base::Clock& clock, CreatorCache& cache) {
  std::vector<Cosmetic> result = builtin_cosmetics();
  // The lock is free again during the fetch, so two callers that both find the entry stale may
  // both ask the website; the later store stays.
  auto creators = cache.fresh(clock.steady_now());
  if (!creators) {
    creators = fetch_creators(link_api_url, client, data_dir);
    if (!creators) creators = read_creators_file(creators_cache_path(data_dir));
    // The fallback list is stored too, even when empty, so a website that fails is not asked again
    // until the entry expires. The clock is read again because the request may have taken seconds.
    // The cache gets its copy before the items are moved out below.
    cache.store(clock.steady_now(), *creators);
  }
  // Creator items go after the built-in ones, since the removal of repeats below favours the
  // earlier item.
  result.insert(result.end(), std::make_move_iterator(creators->begin()),
                std::make_move_iterator(creators->end()));
  // The first of an id stays: a creator item never replaces a built-in one,
  // and a repeated one from the website cannot blank the page's keyed list.
  lists::drop_repeats(result, [](const Cosmetic& item) { return item.id; });
  return result;
}

}  // namespace cosmetics
