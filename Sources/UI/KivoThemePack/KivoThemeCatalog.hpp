#pragma once

#include <vector>

#include "ProviderTheme/KivoTheme.hpp"

namespace kivo::kivo_theme_pack {

// The theme pack's thirty-one colour themes as records of the theme service, in catalogue order
// (sortOrder 1000, 1010, ..., 1300), each also under an accessor named after its id in lower camel
// case. They are built once, together, on first use, with their names and descriptions localised
// for the locale current then; every read returns a copy. Safe under concurrent first use. The
// first theme, "kivo", replaces the built-in record of that id when it is registered.
struct KivoThemeCatalog {
  KivoThemeCatalog() = delete;

  static std::vector<provider_theme::KivoTheme> all();

  static provider_theme::KivoTheme kivo();
  static provider_theme::KivoTheme midnight();
  static provider_theme::KivoTheme sky();
  static provider_theme::KivoTheme aurora();
  static provider_theme::KivoTheme nebula();
  // "void" (the name is taken by the language).
  static provider_theme::KivoTheme voidTheme();
  static provider_theme::KivoTheme spring();
  static provider_theme::KivoTheme summer();
  static provider_theme::KivoTheme autumn();
  static provider_theme::KivoTheme winter();
  static provider_theme::KivoTheme github();
  static provider_theme::KivoTheme orchard();
  static provider_theme::KivoTheme mountain();
  static provider_theme::KivoTheme vscodeAuto();
  static provider_theme::KivoTheme vscodeDark();
  static provider_theme::KivoTheme vscodeLight();
  static provider_theme::KivoTheme river();
  static provider_theme::KivoTheme oneDark();
  static provider_theme::KivoTheme dracula();
  static provider_theme::KivoTheme catppuccinLatte();
  static provider_theme::KivoTheme catppuccinMocha();
  static provider_theme::KivoTheme tokyoNight();
  static provider_theme::KivoTheme nord();
  static provider_theme::KivoTheme gruvbox();
  static provider_theme::KivoTheme solarized();
  static provider_theme::KivoTheme rosePine();
  static provider_theme::KivoTheme rosePineDawn();
  static provider_theme::KivoTheme monokai();
  static provider_theme::KivoTheme nightOwl();
  static provider_theme::KivoTheme kanagawa();
  static provider_theme::KivoTheme everforest();
};

}  // namespace kivo::kivo_theme_pack
