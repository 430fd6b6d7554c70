// The tray icon over Ayatana AppIndicator. It has no click events of its own,
// so the menu carries every action. Without a tray host nothing shows and
// nothing fails.

#include <libayatana-appindicator/app-indicator.h>
#include <stdlib.h>

#include <future>

#include "base/files/files.h"
#include "base/result/result.h"
#include "webshell/gtk/gtk_app.h"

namespace webshell {

// Sets up the app object, puts one icon with a menu in the system tray, and clears both away at
// the end. create_tray writes the icon to a fresh folder, builds everything in a local Tray and
// hands that to tray_ once it is complete. A click on an entry travels through its Item to the
// on_menu callback. cleanup drops the tray first, then the folder.
struct GtkApp::Tray {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  TrayConfig desc;
  struct Item {
    GtkApp* app;
    Tray* tray;
    std::string id;
  };
  // Signal handlers hold raw pointers to these, so each Item has its own allocation that stays put
  // while the vector grows.
  std::vector<std::unique_ptr<Item>> items;

  ~Tray() {
    if (indicator) {
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator);
    }
    if (menu) g_object_unref(menu);
  }
};

GtkApp::GtkApp(AppContext context, AppOptions options)
    : context_(std::move(context)), options_(std::move(options)) {
  // Reads options_, because the parameter has already been moved from.
  handler_ = options_.invoke_handler;
  page_clock_ = options_.page_clock ? options_.page_clock : monotonic_page_clock();
  restart_args_ = options_.restart_args.empty() ? options_.args : options_.restart_args;
  hooks_.start_dragging = [this](std::string_view label) { return start_dragging(label); };
}

GtkApp::~GtkApp() { cleanup(); }

base::Result<void> GtkApp::create_tray(TrayConfig desc) {
  // Off the UI thread the call posts itself there and blocks until the result is in; the posted
  // run then takes the direct path below.
  if (!on_ui_thread()) {
    auto promise = std::make_shared<std::promise<base::Result<void>>>();
    auto future = promise->get_future();
    if (!post([this, promise, desc = std::move(desc)]() mutable {
          promise->set_value(create_tray(std::move(desc)));
        })) {
      return base::fail(base::ErrorKind::other, "de gebruikersinterface draait niet");
    }
    return future.get();
  }
  if (tray_) return base::fail(base::ErrorKind::busy, "er is al een systeemvak-icoon");
  if (!context_.default_icon || context_.default_icon->png.empty())
    return base::fail(base::ErrorKind::other, "geen pictogram");

  // The indicator takes its icon from a file; keep it in a private folder of ours.
  std::string pattern =
      (std::filesystem::path(getenv("TMPDIR") && *getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") /
       "tm-tray-XXXXXX")
          .string();
  // mkdtemp fills in the X's in place, so pattern holds the real folder name only after this
  // succeeds.
  if (!mkdtemp(pattern.data()))
    return base::fail(base::ErrorKind::other, "geen map voor het pictogram");
  tray_dir_ = pattern;
  {
    const auto& png = context_.default_icon->png;
    auto out =
        base::open_file_for_writing(tray_dir_ / "tm-tray.png", base::WriteOpen::create_new, 0600);
    // close is checked too, since a write error may only surface there.
    if (!out ||
        !base::write_all(out->get(),
                         std::string_view(reinterpret_cast<const char*>(png.data()), png.size())) ||
        out->close() != 0)
      return base::fail(base::ErrorKind::other, "pictogram niet weg te schrijven");
  }

  auto tray = std::make_unique<Tray>();
  tray->desc = std::move(desc);
  tray->menu = gtk_menu_new();
  // A new menu has a floating reference; sinking it gives Tray the one its destructor releases.
  g_object_ref_sink(tray->menu);
  for (const auto& item : tray->desc.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
    auto data = std::make_unique<Tray::Item>(Tray::Item{this, tray.get(), item.id});
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                       auto* d = static_cast<Tray::Item*>(p);
                       if (d->tray->desc.on_menu) {
                         // Needs the app to be owned by a shared_ptr; the callback's copy keeps it
                         // alive during the call.
                         d->tray->desc.on_menu(
                             std::static_pointer_cast<GtkApp>(d->app->shared_from_this()), d->id);
                       }
                     }),
                     data.get());
    tray->items.push_back(std::move(data));
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), entry);
  }
  gtk_widget_show_all(tray->menu);

  std::string icon_path = (tray_dir_ / "tm-tray.png").string();
  tray->indicator = app_indicator_new(tray->desc.id.c_str(), icon_path.c_str(),
                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!tray->indicator) return base::fail(base::ErrorKind::other, "systeemvak niet beschikbaar");
  app_indicator_set_title(tray->indicator, tray->desc.tooltip.c_str());
  app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
  // An indicator starts out passive, so it appears only from here, with title and menu in place.
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  // On an earlier failure tray_ stays empty, so a later call is not refused as busy.
  tray_ = std::move(tray);
  return {};
}

void GtkApp::cleanup() {
  // The destructor's call does nothing if cleanup already ran.
  std::call_once(cleaned_, [this] {
    if (guard_) guard_->release();
    if (on_ui_thread()) tray_.reset();
    if (!tray_dir_.empty()) {
      // With an error code remove_all reports failure without throwing, which matters inside a
      // destructor.
      std::error_code ec;
      std::filesystem::remove_all(tray_dir_, ec);
    }
  });
}

}  // namespace webshell
