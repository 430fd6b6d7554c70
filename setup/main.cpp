// Entry point of the setup program (TavenMoor-Launcher-setup).
#include <string>
#include <vector>

#include "setup/src/main/entry.h"

// Generated at build time: the page's files, the installer package and the icon.
const webshell::AssetTable& setup_page_assets();
setup::Blob setup_blob_package();
setup::Blob setup_blob_setup_icon();

int main(int argc, char** argv) {
  setup::SetupResources resources;
  resources.assets = &setup_page_assets();
  resources.package = setup_blob_package();
  resources.icon_png = setup_blob_setup_icon();
  setup::run_setup(std::vector<std::string>(argv, argv + argc), resources);
}
