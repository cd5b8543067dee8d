// The ggml linked into the program has no AMX kernels. On Intel CPUs with AMX, ggml
// takes them for q8_0 and Q4_K weights (the default speech and cleanup models), and they
// crash this ggml; on any other machine the models run either way. These checks read
// the build itself, so they hold on every machine.
#include <ggml-backend.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const NO_AMX_FLAGS[] = {"-mno-amx-tile", "-mno-amx-int8", "-mno-amx-bf16"};

ggml_backend_reg_t cpu_backend() {
    ggml_backend_dev_t dev = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
    if (!dev) {
        ggml_backend_load_all();  // a build whose CPU backends are loadable modules
        dev = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
    }
    return dev ? ggml_backend_dev_backend_reg(dev) : nullptr;
}

TEST(NoAmx, TheEngineBuildRecordsTheFlagsThatLeaveThemOut) {
    std::ifstream in(VOCARRA_ENGINE_FLAGS_FILE);
    ASSERT_TRUE(in) << VOCARRA_ENGINE_FLAGS_FILE << " is missing: run scripts/bootstrap.sh";
    std::vector<std::string> flags{std::istream_iterator<std::string>(in), {}};
    for (const std::string flag : NO_AMX_FLAGS) {
        EXPECT_NE(std::find(flags.begin(), flags.end(), flag), flags.end()) << flag;
    }
}

TEST(NoAmx, TheCpuBackendReportsNoAmx) {
    ggml_backend_reg_t reg = cpu_backend();
    ASSERT_NE(reg, nullptr) << "no CPU backend";
    // The list is ggml_cpu_has_*() of the CPU backend in use, read through the registry so
    // that a build with loadable CPU modules is checked too.
    auto features = reinterpret_cast<ggml_backend_get_features_t>(
        ggml_backend_reg_get_proc_address(reg, "ggml_backend_get_features"));
    ASSERT_NE(features, nullptr);
    std::vector<std::string> names;
    for (const ggml_backend_feature* f = features(reg); f && f->name; ++f) {
        names.emplace_back(f->name);
        EXPECT_NE(names.back().rfind("AMX", 0), 0u) << f->name << " = " << f->value;
    }
    EXPECT_FALSE(names.empty()) << "the CPU backend lists no features at all";
}

TEST(NoAmx, NoExtraBufferTypeOfTheCpuIsTheAmxOne) {
    ggml_backend_reg_t reg = cpu_backend();
    ASSERT_NE(reg, nullptr) << "no CPU backend";
    auto extra = reinterpret_cast<ggml_backend_dev_get_extra_bufts_t>(
        ggml_backend_reg_get_proc_address(reg, "ggml_backend_dev_get_extra_bufts"));
    ASSERT_NE(extra, nullptr);
    ggml_backend_dev_t dev = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
    for (ggml_backend_buffer_type_t* b = extra(dev); b && *b; ++b) {
        const std::string name = ggml_backend_buft_name(*b);
        EXPECT_EQ(name.find("AMX"), std::string::npos) << name;
    }
}

}  // namespace
