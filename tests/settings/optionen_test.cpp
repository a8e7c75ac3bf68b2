#include "settings/optionen.h"

#include <gtest/gtest.h>

#include <vector>

namespace sonavix {
namespace {

struct recorder final : eventsink {
  std::vector<std::pair<evt, ctl>> seen;
  void raise(evt e, ctl sender, int /*arg*/) override { seen.emplace_back(e, sender); }
};

TEST(Settingsmodel, StartsAtTheDesignValuesAndPublishesThem) {
  toptions form;
  EXPECT_EQ(form.formcaption, "Filtereinstellungen");
  EXPECT_EQ(form.value(ctl::hpfreq), 500);
  EXPECT_EQ(form.published().get(ctl::hpfreq), 500);
  EXPECT_EQ(form.value(ctl::TrackBar7), 4);
  EXPECT_EQ(form.published().get(ctl::TrackBardigaus), 5);
  EXPECT_FALSE(form.settingsready);
}

TEST(Settingsmodel, ValuesAreClampedToWhatTheControlHolds) {
  toptions form;
  const struct {
    ctl c;
    int set, want;
  } cases[] = {
      {ctl::hpfreq, 5000, 1000}, {ctl::hpfreq, -3, 20},     {ctl::hpein, 7, 1},
      {ctl::RadioGroup1, 4, 4},  {ctl::RadioGroup1, 5, -1}, {ctl::filtercharackt, -1, -1},
      {ctl::ComboBox2, 0, -1},  // no items yet
  };
  for (const auto& c : cases) {
    form.setvalue(c.c, c.set);
    EXPECT_EQ(form.value(c.c), c.want) << components()[index(c.c)].name << " = " << c.set;
    EXPECT_EQ(form.published().get(c.c), c.want);
  }
}

TEST(Settingsmodel, UserChangesAlwaysRaiseTheEvent) {
  toptions form;
  recorder r;
  form.setsink(&r);
  form.uservalue(ctl::hpein, 0);  // a click, even without a change
  form.uservalue(ctl::ComboBox3, -1);
  form.click(ctl::Button1);
  ASSERT_EQ(r.seen.size(), 3u);
  EXPECT_EQ(r.seen[0], std::make_pair(evt::filtmodusupdate, ctl::hpein));
  EXPECT_EQ(r.seen[1], std::make_pair(evt::mixerupdate, ctl::ComboBox3));
  EXPECT_EQ(r.seen[2], std::make_pair(evt::mixerupdate, ctl::Button1));
}

TEST(Settingsmodel, NewItemsKeepASelectionThatStillExists) {
  toptions form;
  form.setitems(ctl::ComboBox1, {"a", "b", "c"});
  form.setvalue(ctl::ComboBox1, 2);
  form.setitems(ctl::ComboBox1, {"a", "b", "c", "d"});
  EXPECT_EQ(form.value(ctl::ComboBox1), 2);
  form.setitems(ctl::ComboBox1, {"a"});
  EXPECT_EQ(form.value(ctl::ComboBox1), -1);
}

TEST(Settingsmodel, NarrowingARangeClampsThePosition) {
  toptions form;
  form.setrange(ctl::TrackBar3, 1, 100);
  form.setvalue(ctl::TrackBar3, 80);
  form.setrange(ctl::TrackBar3, 1, 21);
  EXPECT_EQ(form.value(ctl::TrackBar3), 21);
  EXPECT_EQ(form.published().get(ctl::TrackBar3), 21);
}

}  // namespace
}  // namespace sonavix
