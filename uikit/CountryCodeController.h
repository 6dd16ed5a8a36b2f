#pragma once
// The full-screen, searchable list of countries with their international calling codes. The
// choice, or a cancellation (no name, no code), goes to the picker's delegate.
//
// Threads: main thread only. The delegate is not owned.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class CountryCodeController;

class CountryCodeControllerDelegate {
 public:
  virtual ~CountryCodeControllerDelegate() = default;
  // A cancellation gives no country and no code.
  virtual void didSelectCountry(const std::optional<platform::String>& country,
                                const std::optional<platform::String>& code,
                                CountryCodeController& controller) = 0;
};

class CountryCodeController : public platform::ViewController,
                              public platform::TableViewDataSource,
                              public platform::TableViewDelegate,
                              public platform::SearchBarDelegate {
 public:
  // The name keys and calling codes in list order.
  struct Country {
    const char16_t* name;
    const char16_t* code;
  };
  static const std::vector<Country>& countryTable();

  CountryCodeController();
  ~CountryCodeController() override;
  const char* className() const override { return "CountryCodeController"; }

  CountryCodeControllerDelegate* countryCodeDelegate() const { return delegate_; }
  void setCountryCodeDelegate(CountryCodeControllerDelegate* d) { delegate_ = d; }
  const platform::Value& data() const { return data_; }
  void setData(platform::Value data) { data_ = std::move(data); }
  const std::optional<platform::String>& keyword() const { return keyword_; }
  void setKeyword(std::optional<platform::String> keyword) { keyword_ = std::move(keyword); }
  bool isSearch() const { return keyword_ && !keyword_->empty(); }

  // The localized names and the codes, same order; the indexes matching the keyword.
  const std::vector<platform::String>& countries() const { return mCountries_; }
  const std::vector<platform::String>& codes() const { return mCodes_; }
  const std::vector<int32_t>& searchResults() const { return mSearchResults_; }

  // Takes the search bar's text as the keyword and collects the matching countries.
  void doSearch();
  // The cancel control: hides the keyboard while the search bar has it, else cancels.
  void CancelButtonClicked(platform::SegmentedControl& control);

  platform::SearchBar* searchBar() const { return mSearchBar_.get(); }
  platform::TableView* tableView() const { return mTableView_.get(); }
  platform::SegmentedControl* cancelControl() const { return mCancel_.get(); }

  void loadView() override;

  // Table data source and delegate.
  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  platform::String tableViewTitleForHeaderInSection(platform::TableView& table,
                                                    int32_t section) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                        const platform::IndexPath& indexPath) override;

  // Search bar delegate.
  void searchBarSearchButtonClicked(platform::SearchBar& bar) override;
  void searchBarTextDidChange(platform::SearchBar& bar, const platform::String& text) override;

 private:
  // The index into the tables of a row of the list shown; -1 when there is none.
  int32_t countryIndexForRow(int32_t row) const;

  CountryCodeControllerDelegate* delegate_ = nullptr;
  platform::Value data_;
  std::optional<platform::String> keyword_;
  std::vector<platform::String> mCountries_, mCodes_;
  std::vector<int32_t> mSearchResults_;
  std::shared_ptr<platform::SearchBar> mSearchBar_;
  std::shared_ptr<platform::SegmentedControl> mCancel_;
  std::shared_ptr<platform::TableView> mTableView_;
};

}  // namespace ombrix
