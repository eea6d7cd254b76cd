#pragma once

// Folders and programs of this checkout and its build tree that tests, benchmarks and the simulated Mac open.
// Each is defined in a small source the build writes for the target that uses it (`deskloom_build_path`), so
// the absolute path stays off the compile command line: there it made every batch of the target a cache miss
// in any other clone. The build force-includes this header where the matching macro is defined.
namespace CoreSupport::BuildPaths {

const char* testOutputFolder();
const char* workspaceTestFixtures();
const char* vantrelCLIStandIn();
const char* utilsTestHelper();
const char* foundationTestHelper();
const char* vantrelCLITestHelper();
const char* borderBeamPicturesFolder();
const char* materialViewPicturesFolder();
const char* skyLightLibrary();
const char* simulatorWorldsFolder();
const char* machineToolsFolder();
const char* glyphBundleFolder();
const char* jsonReadBenchProfiles();
const char* restoreBenchWorld();

} // namespace CoreSupport::BuildPaths
