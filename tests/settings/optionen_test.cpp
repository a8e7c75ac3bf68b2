/*
 * Checks how the settings model holds the value of a control, mirrors it in a published copy and
 * reports changes. Reports take two paths: an event sink hears of user actions, and subscribed
 * listeners hear which property of which control changed. The recorder and view types below note
 * these calls in order, so they have to be attached before the action under test. Where a setter
 * adjusts the value, as with clamping, the tests expect the adjusted value in the model and, where
 * they look, in the published copy.
 */
#include "settings/optionen.h"

#include <gtest/gtest.h>

#include <vector>

namespace sonavix {
namespace {

// Keeps the events in the order raised and drops the argument, which no test here looks at.
struct recorder final : eventsink {
  std::vector<std::pair<evt, ctl>> seen;
  void raise(evt e, ctl sender, int /*arg*/) override { seen.emplace_back(e, sender); }
};

TEST(Settingsmodel, StartsAtTheDesignValuesAndPublishesThem) {
  toptions form;
  EXPECT_EQ(form.formcaption(), "Filtereinstellungen");
  EXPECT_EQ(form.value(ctl::hpfreq), 500);
  EXPECT_EQ(form.published().get(ctl::hpfreq), 500);
  EXPECT_EQ(form.value(ctl::TrackBar7), 4);
  EXPECT_EQ(form.published().get(ctl::TrackBardigaus), 5);
  EXPECT_FALSE(form.settingsready);
}

// Sliders go to the nearest end, so 5000 becomes 1000 and -3 becomes 20. Lists differ: an index
// past the last item means no selection, so 5 in a group of five items becomes -1 and not 4.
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
  // The cases share one form, so each result must depend on the value set and not on the one left
  // by the case before.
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
  // Stops the test if an event is absent, as the lines below index all three entries.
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
  // Index 2 lies beyond the single item left, so the selection is dropped to -1 and not moved to
  // the last item.
  form.setitems(ctl::ComboBox1, {"a"});
  EXPECT_EQ(form.value(ctl::ComboBox1), -1);
}

TEST(Settingsmodel, NarrowingARangeClampsThePosition) {
  toptions form;
  // The wide range comes first so that 80 is held as set; narrowing to 1..21 then has something to
  // clamp.
  form.setrange(ctl::TrackBar3, 1, 100);
  form.setvalue(ctl::TrackBar3, 80);
  form.setrange(ctl::TrackBar3, 1, 21);
  EXPECT_EQ(form.value(ctl::TrackBar3), 21);
  EXPECT_EQ(form.published().get(ctl::TrackBar3), 21);
}

// A view: records what it is told, and what the model holds at that moment.
struct view final : optionlistener {
  explicit view(const toptions& f) : form(f) {}
  // Held by reference, so the form must outlive the view. The tests declare the form first, which
  // destroys it last.
  const toptions& form;
  std::vector<std::pair<ctl, change>> told;
  std::vector<int> valueseen;
  void changed(ctl c, change what) override {
    told.emplace_back(c, what);
    // Reading the model during the call shows whether the new value was stored before the
    // listeners were told.
    valueseen.push_back(form.value(c));
  }
};

TEST(Settingsmodel, ListenersHearEveryKindOfChangeOnce) {
  using step = void (*)(toptions&);
  // Each case lists the exact reports in order. Narrowing hpfreq to 20..300 moves its position
  // from 500 to 300, so a range report is followed by a value report. An empty list means that
  // nothing changed and nothing may be told.
  const struct {
    const char* what;
    step act;
    std::vector<std::pair<ctl, change>> want;
  } cases[] = {
      {"program value",
       [](toptions& f) { f.setvalue(ctl::hpfreq, 700); },
       {{ctl::hpfreq, change::value}}},
      {"same value again", [](toptions& f) { f.setvalue(ctl::hpfreq, 500); }, {}},
      {"combo box value",
       [](toptions& f) {
         // With nothing selected yet, new items change no value, so only the items report comes
         // before the selection.
         f.setitems(ctl::ComboBox1, {"a", "b"});
         f.setvalue(ctl::ComboBox1, 1);
       },
       {{ctl::ComboBox1, change::items}, {ctl::ComboBox1, change::value}}},
      {"range clamping the position",
       [](toptions& f) { f.setrange(ctl::hpfreq, 20, 300); },
       {{ctl::hpfreq, change::range}, {ctl::hpfreq, change::value}}},
      {"range as it was", [](toptions& f) { f.setrange(ctl::hpfreq, 20, 1000); }, {}},
      {"tick interval",
       [](toptions& f) { f.setfrequency(ctl::TrackBar3, 7); },
       {{ctl::TrackBar3, change::frequency}}},
      {"caption",
       [](toptions& f) { f.setcaption(ctl::hpein, "high pass"); },
       {{ctl::hpein, change::caption}}},
      {"form caption",
       [](toptions& f) { f.setformcaption("Settings"); },
       {{ctl::PageControl1, change::formcaption}}},
      {"enabled",
       [](toptions& f) { f.setenabled(ctl::hpein, false); },
       {{ctl::hpein, change::enabled}}},
      {"enabled unchanged", [](toptions& f) { f.setenabled(ctl::hpein, true); }, {}},
      {"edit text",
       [](toptions& f) { f.settext(ctl::Edittaste, "1: DX"); },
       {{ctl::Edittaste, change::text}}},
      {"items dropping the selection",
       [](toptions& f) {
         f.setitems(ctl::ComboBox1, {"a", "b", "c"});
         f.setvalue(ctl::ComboBox1, 2);
         // The selection 2 does not fit the one new item and falls to -1, which adds a value
         // report after the items report.
         f.setitems(ctl::ComboBox1, {"x"});
       },
       {{ctl::ComboBox1, change::items},
        {ctl::ComboBox1, change::value},
        {ctl::ComboBox1, change::items},
        {ctl::ComboBox1, change::value}}},
  };
  for (const auto& c : cases) {
    // A fresh form for each case keeps the design values, such as 500 for hpfreq, valid as the
    // starting point.
    toptions form;
    view a(form), b(form);
    form.subscribe(&a);
    form.subscribe(&b);
    form.subscribe(&a);  // twice is once
    c.act(form);
    EXPECT_EQ(a.told, c.want) << c.what;
    EXPECT_EQ(b.told, c.want) << c.what;
  }
}

TEST(Settingsmodel, AViewsOwnChangeDoesNotEchoButEveryoneElseHearsIt) {
  toptions form;
  recorder r;
  form.setsink(&r);
  view widget(form), other(form);
  form.subscribe(&widget);
  form.subscribe(&other);
  // The last argument names the listener that made the change, and that one is left out of the
  // round.
  form.uservalue(ctl::hpfreq, 640, &widget);
  form.settext(ctl::Edittaste, "3: CW", &widget);
  EXPECT_TRUE(widget.told.empty());
  const std::vector<std::pair<ctl, change>> want{{ctl::hpfreq, change::value},
                                                 {ctl::Edittaste, change::text}};
  EXPECT_EQ(other.told, want);
  // The event is raised exactly once, after the views hold the new value.
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0], std::make_pair(evt::filtmodusupdate, ctl::hpfreq));
  EXPECT_EQ(other.valueseen[0], 640);
}

TEST(Settingsmodel, AListenerMayLeaveWhileBeingTold) {
  toptions form;
  // Removes itself and the next listener from inside the call, so the list shrinks while the model
  // is still going through it.
  struct leaver final : optionlistener {
    toptions* f = nullptr;
    optionlistener* also = nullptr;
    int calls = 0;
    void changed(ctl, change) override {
      ++calls;
      f->unsubscribe(this);
      f->unsubscribe(also);
    }
  } first;
  view second(form);
  // Both pointers must be set before the first change, because the callback uses them at once.
  first.f = &form;
  first.also = &second;
  form.subscribe(&first);
  form.subscribe(&second);
  form.setvalue(ctl::hpfreq, 600);
  // The second change finds no listener left, so the count stays at 1. The other view must miss
  // even the first change, as it was removed before its turn.
  form.setvalue(ctl::hpfreq, 700);
  EXPECT_EQ(first.calls, 1);
  EXPECT_TRUE(second.told.empty());
}

}  // namespace
}  // namespace sonavix
