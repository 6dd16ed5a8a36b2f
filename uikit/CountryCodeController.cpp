/*
 * Shows a fixed list of countries with their calling codes, lets the user filter it by keyword,
 * and reports the chosen name and code to the delegate. The constructor turns the static table
 * into two parallel vectors, and a search stores only indexes into them. A non-empty keyword_ is
 * the one switch between the full list and the results, and the row count, cell text and selection
 * all follow it. Changing the keyword or the results doesn't redraw anything, so the search bar
 * callbacks update that state first and reload the table afterwards.
 */
#include "uikit/CountryCodeController.h"

#include <algorithm>

#include "core/LocalizedStrings.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "uikit/OmbrixStyle.h"

namespace ombrix {

using platform::Rect;
using platform::String;

namespace {

// Used both to ask the table for a reusable cell and to create a new one. The two uses must match
// or no cell would be found for reuse.
constexpr const char16_t* kCountryCellIdentifier = u"CountryCell";

// Letter case folded for the scripts country names are written in: Latin (ASCII and
// Latin-1), Greek and Cyrillic capitals become small letters; anything else stays.
char16_t foldCountryChar(char16_t c) {
  // Each range maps one unit to one unit, so folding never changes a string's length. Accents are
  // kept: a capital E with acute becomes the small accented letter, not a plain e.
  if (c >= u'A' && c <= u'Z') return char16_t(c + 0x20);
  // 0xD7 is the multiplication sign, which sits among the Latin-1 capitals and has no small form.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 0x20);
  // 0x3A2 is an unassigned position inside the Greek capitals, so it is left as it is.
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return char16_t(c + 0x20);
  if (c >= 0x410 && c <= 0x42F) return char16_t(c + 0x20);
  // This Cyrillic block lies 0x50 below its small letters, not 0x20: 0x401 becomes 0x451, while
  // 0x410 in the range above becomes 0x430.
  if (c >= 0x400 && c <= 0x40F) return char16_t(c + 0x50);
  return c;
}

// Works on a copy, so the caller's text keeps its case for display. Keyword and names must both
// pass through here for a comparison to ignore case.
String foldCountryText(const String& text) {
  String folded = text;
  std::transform(folded.begin(), folded.end(), folded.begin(), foldCountryChar);
  return folded;
}

}  // namespace

// Built once, on the first call, and shared by all controllers. The order here is the order of the
// rows in the unfiltered list. The names are lookup keys for PLS, so rewording one also changes
// the key. Codes are not unique: "1" stands for both the United States and Canada, so a code alone
// can't identify an entry.
const std::vector<CountryCodeController::Country>& CountryCodeController::countryTable() {
  // The three most asked for first, then the rest alphabetically.
  static const std::vector<Country> table = {
      {u"United States of America", u"1"},
      {u"United Kingdom", u"44"},
      {u"Canada", u"1"},
      {u"Afghanistan", u"93"},
      {u"Albania", u"355"},
      {u"Algeria", u"213"},
      {u"Andorra", u"376"},
      {u"Angola", u"244"},
      {u"Antarctica", u"672"},
      {u"Argentina", u"54"},
      {u"Armenia", u"374"},
      {u"Aruba", u"297"},
      {u"Ascension Island", u"247"},
      {u"Australia", u"61"},
      {u"Australian External Territories", u"672"},
      {u"Austria", u"43"},
      {u"Azerbaijan", u"994"},
      {u"Bahrain", u"973"},
      {u"Bangladesh", u"880"},
      {u"Belarus", u"375"},
      {u"Belgium", u"32"},
      {u"Belize", u"501"},
      {u"Benin", u"229"},
      {u"Bhutan", u"975"},
      {u"Bolivia", u"591"},
      {u"Bosnia and Herzegovina", u"387"},
      {u"Botswana", u"267"},
      {u"Brazil", u"55"},
      {u"Brunei Darussalam", u"673"},
      {u"Bulgaria", u"359"},
      {u"Burkina Faso", u"226"},
      {u"Burundi", u"257"},
      {u"Cambodia", u"855"},
      {u"Cameroon", u"237"},
      {u"Cape Verde", u"238"},
      {u"Central African Republic", u"236"},
      {u"Chad", u"235"},
      {u"Chile", u"56"},
      {u"China", u"86"},
      {u"Colombia", u"57"},
      {u"Comoros", u"269"},
      {u"Congo, Democratic Republic of", u"243"},
      {u"Congo, Republic of", u"242"},
      {u"Cook Islands", u"682"},
      {u"Costa Rica", u"506"},
      {u"Cote d'Ivoire", u"225"},
      {u"Croatia", u"385"},
      {u"Cuba", u"53"},
      {u"Cyprus", u"357"},
      {u"Czech Republic", u"420"},
      {u"Denmark", u"45"},
      {u"Diego Garcia", u"246"},
      {u"Djibouti", u"253"},
      {u"East Timor", u"670"},
      {u"Ecuador", u"593"},
      {u"Egypt", u"20"},
      {u"El Salvador", u"503"},
      {u"Equatorial Guinea", u"240"},
      {u"Eritrea", u"291"},
      {u"Estonia", u"372"},
      {u"Ethiopia", u"251"},
      {u"Falkland Islands", u"500"},
      {u"Faroe Islands", u"298"},
      {u"Fiji", u"679"},
      {u"Finland", u"358"},
      {u"France", u"33"},
      {u"French Guiana", u"594"},
      {u"French Polynesia", u"689"},
      {u"Gabon", u"241"},
      {u"Gambia", u"220"},
      {u"Georgia", u"995"},
      {u"Germany", u"49"},
      {u"Ghana", u"233"},
      {u"Gibraltar", u"350"},
      {u"Greece", u"30"},
      {u"Greenland", u"299"},
      {u"Guadeloupe", u"590"},
      {u"Guatemala", u"502"},
      {u"Guinea-Bissau", u"245"},
      {u"Guyana", u"592"},
      {u"Haiti", u"509"},
      {u"Honduras", u"504"},
      {u"Hong Kong", u"852"},
      {u"Hungary", u"36"},
      {u"Iceland", u"354"},
      {u"India", u"91"},
      {u"Indonesia", u"62"},
      {u"Iran", u"98"},
      {u"Iraq", u"964"},
      {u"Republic of Ireland", u"353"},
      {u"Israel", u"972"},
      {u"Italy and Vatican City", u"39"},
      {u"Japan", u"81"},
      {u"Jordan", u"962"},
      {u"Kenya", u"254"},
      {u"Kiribati (Gilbert Islands)", u"686"},
      {u"Kuwait", u"965"},
      {u"Kyrgyzstan", u"996"},
      {u"Laos", u"856"},
      {u"Latvia", u"371"},
      {u"Lebanon", u"961"},
      {u"Lesotho", u"266"},
      {u"Liberia", u"231"},
      {u"Libya", u"218"},
      {u"Liechtenstein", u"423"},
      {u"Lithuania", u"370"},
      {u"Luxembourg", u"352"},
      {u"Macau", u"853"},
      {u"Macedonia, Republic of", u"389"},
      {u"Madagascar", u"261"},
      {u"Malawi", u"265"},
      {u"Malaysia", u"60"},
      {u"Maldives", u"960"},
      {u"Mali", u"223"},
      {u"Malta", u"356"},
      {u"Marshall Islands", u"692"},
      {u"Martinique", u"596"},
      {u"Mauritania", u"222"},
      {u"Mauritius", u"230"},
      {u"Mayotte and Reunion", u"262"},
      {u"Mexico", u"52"},
      {u"Micronesia, Federated States of", u"691"},
      {u"Moldova", u"373"},
      {u"Monaco", u"377"},
      {u"Mongolia", u"976"},
      {u"Montenegro", u"382"},
      {u"Morocco", u"212"},
      {u"Mozambique", u"258"},
      {u"Myanmar", u"95"},
      {u"Nagorno", u"374"},
      {u"Namibia", u"264"},
      {u"Nauru", u"674"},
      {u"Nepal", u"977"},
      {u"New Caledonia", u"687"},
      {u"New Zealand", u"64"},
      {u"Nicaragua", u"505"},
      {u"Niger", u"227"},
      {u"Nigeria", u"234"},
      {u"Niue Island", u"683"},
      {u"North Korea", u"850"},
      {u"Norway", u"47"},
      {u"Oman", u"968"},
      {u"Pakistan", u"92"},
      {u"Palau", u"680"},
      {u"Panama", u"507"},
      {u"Papua New Guinea", u"675"},
      {u"Paraguay", u"595"},
      {u"Peru", u"51"},
      {u"Philippines", u"63"},
      {u"Poland", u"48"},
      {u"Portugal", u"351"},
      {u"Qatar", u"974"},
      {u"Romania", u"40"},
      {u"Russia, Kazakhstan.", u"7"},
      {u"Rwanda", u"250"},
      {u"Saint", u"508"},
      {u"Saint Helena, Tristan da Cunha", u"290"},
      {u"Samoa", u"685"},
      {u"San Marino", u"378"},
      {u"Sao Tome and Principe", u"239"},
      {u"Saudi Arabia", u"966"},
      {u"Senegal", u"221"},
      {u"Serbia", u"381"},
      {u"Seychelles", u"248"},
      {u"Sierra Leone", u"232"},
      {u"Singapore", u"65"},
      {u"Slovakia", u"421"},
      {u"Slovenia", u"386"},
      {u"Solomon Islands", u"677"},
      {u"Somalia", u"252"},
      {u"South Africa", u"27"},
      {u"South Korea", u"82"},
      {u"Spain", u"34"},
      {u"Sri Lanka", u"94"},
      {u"Sudan", u"249"},
      {u"Suriname", u"597"},
      {u"Swaziland", u"268"},
      {u"Sweden", u"46"},
      {u"Switzerland", u"41"},
      {u"Syria", u"963"},
      {u"Taiwan", u"886"},
      {u"Tajikistan", u"992"},
      {u"Tanzania", u"255"},
      {u"Thailand", u"66"},
      {u"The Netherlands", u"31"},
      {u"Togo", u"228"},
      {u"Tokelau", u"690"},
      {u"Tonga", u"676"},
      {u"Tunisia", u"216"},
      {u"Turkey", u"90"},
      {u"Turkmenistan", u"993"},
      {u"Tuvalu (Ellice Islands)", u"688"},
      {u"Uganda", u"256"},
      {u"Ukraine", u"380"},
      {u"United Arab Emirates", u"971"},
      {u"Uruguay", u"598"},
      {u"Uzbekistan", u"998"},
      {u"Vanuatu", u"678"},
      {u"Venezuela", u"58"},
      {u"Vietnam", u"84"},
      {u"Wallis and Futuna", u"681"},
      {u"Yemen", u"967"},
      {u"Zambia", u"260"},
      {u"Zimbabwe", u"263"},
  };
  return table;
}

CountryCodeController::CountryCodeController() {
  // Both vectors grow together, so index i means the same country in each. Names are localized
  // once here, which makes searches run on the text the user sees rather than on the keys.
  for (const Country& country : countryTable()) {
    mCountries_.push_back(PLS(country.name));
    mCodes_.push_back(country.code);
  }
}

CountryCodeController::~CountryCodeController() {
  // The table and search bar were given this object as a plain pointer and are held through shared
  // pointers, so they can outlive the controller. Clearing the pointers keeps them from calling a
  // destroyed object. Both members are null if loadView never ran.
  if (mTableView_) {
    mTableView_->setDataSource(nullptr);
    mTableView_->setDelegate(nullptr);
  }
  if (mSearchBar_) mSearchBar_->setDelegate(nullptr);
}

void CountryCodeController::loadView() {
  OMBRIX_CHECK_MAIN_THREAD();
  auto root = std::make_shared<platform::View>(platform::Screen::mainScreen().bounds());
  // The top row is laid out for a width of 320: the bar covers 0 to 250 and the cancel control 251
  // to 319.
  mSearchBar_ = std::make_shared<platform::SearchBar>(Rect(0, 2, 250, 35));
  mSearchBar_->setBarStyle(platform::BarStyle::Default);
  mSearchBar_->setShowsCancelButton(false);
  mSearchBar_->setPlaceholder(PLS(u"Enter keyword"));
  mSearchBar_->setDelegate(this);
  root->addSubview(mSearchBar_);
  // A segmented control with a single segment serves as a push button.
  mCancel_ = std::make_shared<platform::SegmentedControl>(std::vector<String>{PLS(u"Cancel")});
  mCancel_->setFrame(Rect(251, 2, 68, 31));
  mCancel_->setSegmentedControlStyle(platform::SegmentedControlStyle::Bar);
  mCancel_->setTintColor(platform::Color::rgb(120 / 255.0f, 73 / 255.0f, 205 / 255.0f));
  mCancel_->addTarget(
      this,
      [this](platform::Control& c) {
        // The downcast holds because this handler is registered on mCancel_ only, which is a
        // SegmentedControl.
        CancelButtonClicked(static_cast<platform::SegmentedControl&>(c));
      },
      platform::ControlEvents::ValueChanged);
  root->addSubview(mCancel_);
  // The height follows the screen: with a root 480 high, the table is 440 high and runs from 35 to
  // 475.
  mTableView_ = std::make_shared<platform::TableView>(
      Rect(0, 35, 320, root->bounds().size.height - 40), platform::TableViewStyle::Grouped);
  mTableView_->setBackgroundColor(OmbrixStyle::sharedInstance().viewBackgroundColor());
  mTableView_->setDataSource(this);
  mTableView_->setDelegate(this);
  root->addSubview(mTableView_);
  setView(root);
}

void CountryCodeController::doSearch() {
  OMBRIX_CHECK_MAIN_THREAD();
  // keyword_ always holds a value after this line, even without a search bar, so the dereferences
  // below are valid.
  keyword_ = mSearchBar_ ? mSearchBar_->text() : String();
  // Cleared before the early return, so an empty keyword leaves no old matches behind and
  // isSearch() falls back to the full list.
  mSearchResults_.clear();
  if (keyword_->empty()) return;
  const String needle = foldCountryText(*keyword_);
  // Matches anywhere in the name, and the ascending scan keeps results in table order. With
  // untranslated names, "CANADA" folds to "canada" and matches only index 2, so mSearchResults_
  // becomes {2}.
  for (size_t i = 0; i < mCountries_.size(); ++i)
    if (foldCountryText(mCountries_[i]).find(needle) != String::npos)
      mSearchResults_.push_back(int32_t(i));
}

void CountryCodeController::CancelButtonClicked(platform::SegmentedControl& control) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Every press acts: the control goes back to no selection.
  control.setSelectedSegmentIndex(platform::SegmentedControl::kNoSegment);
  // While the bar is being edited, a press only ends the editing and leaves keyword_ as it was, so
  // earlier results stay listed. A second press then reaches the delegate.
  if (mSearchBar_ && mSearchBar_->isEditing()) {
    mSearchBar_->textField().resignFirstResponder();
    if (mTableView_) mTableView_->reloadData();
    return;
  }
  // Two empty optionals mark the cancellation. Nothing here closes the screen; that is left to the
  // delegate.
  if (delegate_) delegate_->didSelectCountry(std::nullopt, std::nullopt, *this);
}

// Translates a visible row into an index valid for both mCountries_ and mCodes_. With results {2},
// row 0 gives 2 and row 1 gives -1; without a search, row 1 gives 1.
int32_t CountryCodeController::countryIndexForRow(int32_t row) const {
  if (isSearch()) {
    if (row < 0 || size_t(row) >= mSearchResults_.size()) return -1;
    return mSearchResults_[size_t(row)];
  }
  return row >= 0 && size_t(row) < mCountries_.size() ? row : -1;
}

int32_t CountryCodeController::tableViewNumberOfRowsInSection(platform::TableView& /*table*/,
                                                              int32_t /*section*/) {
  // Must use the same isSearch() test as countryIndexForRow, or rows and countries would disagree.
  // A search without matches gives zero rows, not the full list.
  return int32_t(isSearch() ? mSearchResults_.size() : mCountries_.size());
}

std::shared_ptr<platform::TableViewCell> CountryCodeController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const platform::IndexPath& indexPath) {
  // A reused cell may still carry another row's content, so text and colour are set below on every
  // call, whether the cell is new or not.
  auto cell = table.dequeueReusableCellWithIdentifier(kCountryCellIdentifier);
  if (!cell)
    cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                     kCountryCellIdentifier);
  const int32_t index = countryIndexForRow(indexPath.row);
  // The -1 case has to be caught before the cast to size_t, which would turn it into a huge index.
  // A valid row reads like "Canada (1)".
  cell->textLabel().setText(
      index < 0 ? String()
                : platform::format(u"%@ (%@)", mCountries_[size_t(index)], mCodes_[size_t(index)]));
  cell->textLabel().setTextColor(OmbrixStyle::sharedInstance().labelTextColor());
  return cell;
}

String CountryCodeController::tableViewTitleForHeaderInSection(platform::TableView& /*table*/,
                                                               int32_t /*section*/) {
  return PLS(u"International country code");
}

void CountryCodeController::tableViewDidSelectRowAtIndexPath(platform::TableView& /*table*/,
                                                             const platform::IndexPath& indexPath) {
  // Uses the same mapping as the cell text, so the country reported is the one shown in that row,
  // also in a filtered list.
  const int32_t index = countryIndexForRow(indexPath.row);
  if (index < 0 || !delegate_) return;
  delegate_->didSelectCountry(mCountries_[size_t(index)], mCodes_[size_t(index)], *this);
}

void CountryCodeController::searchBarSearchButtonClicked(platform::SearchBar& bar) {
  bar.textField().resignFirstResponder();
  // The search has to run before the reload, because the table reads its rows from the keyword and
  // results that doSearch sets.
  doSearch();
  if (mTableView_) mTableView_->reloadData();
}

void CountryCodeController::searchBarTextDidChange(platform::SearchBar& /*bar*/,
                                                   const String& text) {
  if (!text.empty()) return;  // other changes wait for the search button
  // Emptying the field brings the full list back at once. The old mSearchResults_ may stay, since
  // they are ignored without a keyword and the next doSearch clears them.
  keyword_.reset();
  if (mTableView_) mTableView_->reloadData();
}

}  // namespace ombrix
