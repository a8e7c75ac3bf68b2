#include "settings/controlnames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace sonavix {
namespace {

bool holdsvalue(cls k) {
  return k == cls::TTrackBar || k == cls::TCheckBox || k == cls::TRadioGroup ||
         k == cls::TComboBox || k == cls::TUpDown;
}

// Every control that holds a value, the form's and our own, has one readable name, no name is
// taken twice, none is also a form name of another control, and each finds its control again.
TEST(Controlnames, EveryControlWithAValueHasOneAliasOfItsOwn) {
  std::set<std::string> aliases;
  for (int i = 0; i < ntablecomponents; ++i) {
    const ctl c = static_cast<ctl>(i);
    const component& d = definition(c);
    const controlname* n = controlnameof(c);
    if (!holdsvalue(d.klass)) {
      EXPECT_EQ(n, nullptr) << d.name;
      continue;
    }
    ASSERT_NE(n, nullptr) << d.name << " has no readable name";
    EXPECT_TRUE(aliases.insert(std::string(n->alias)).second) << n->alias << " twice";
    EXPECT_EQ(findalias(n->alias), i) << n->alias;
    EXPECT_FALSE(n->page.empty() || n->group.empty() || n->does.empty()) << d.name;
    for (int j = 0; j < ntablecomponents; ++j) {
      if (j != i) {
        EXPECT_NE(definition(static_cast<ctl>(j)).name, n->alias) << n->alias;
      }
    }
  }
  EXPECT_EQ(findalias("no-such-control"), -1);
}

}  // namespace
}  // namespace sonavix
