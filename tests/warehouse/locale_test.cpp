// Under the process locale that the window sets from the user's environment
// (here Bulgarian, with a decimal comma) amounts are read and written as in
// the C locale.
#include <gtest/gtest.h>

#include "bulgarian_locale.h"
#include "warehouse_cases.h"

namespace brovask {
namespace {

using test::BulgarianLocale;

TEST_F(BulgarianLocale, MoneyTextsStayTheSame) { test::expect_money_texts(); }

}  // namespace
}  // namespace brovask
