// The parts of the shared fixtures that must exist once in the test program.

#include "RecordStoreFixture.h"

namespace vireo::test::recordstore {
namespace {

class OwnServerEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { test::StopOwnPgServer(); }
};
[[maybe_unused]] auto* const ownServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new OwnServerEnvironment);

// Every parameterised case of RecordStoreTest, whichever file holds it, on both engines.
INSTANTIATE_TEST_SUITE_P(Engines, RecordStoreTest,
                         ::testing::Values(EngineKind::Sqlite, EngineKind::PostgreSql),
                         [](const ::testing::TestParamInfo<EngineKind>& param) {
                           return std::string(Name(param.param));
                         });

}  // namespace
}  // namespace vireo::test::recordstore
