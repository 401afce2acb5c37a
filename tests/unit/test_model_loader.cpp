/*
 * Checks the model size limits two ways. model_limit_exceeded is given counts directly and must
 * name the first limit passed with its count, or return an empty string when none is; nodes are
 * named ahead of depth when both are over. model_file_counts reads glTF files written to /tmp and
 * must report how many nodes there are and how deep they nest, with the depth count stopping one
 * past its limit.
 */
#include "model_loader.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

TEST(ModelLimits, TheFirstLimitPassedIsNamedWithItsCount) {
    struct Case {
        ModelCounts counts;
        const char* expected;
    } cases[] = {
        {{10, 3, 5000, 4000}, ""},
        {{4096, 64, 1000000, 1000000}, ""},
        {{4097, 2, 10, 10}, "nodos: 4097 > 4096"},
        {{20000, 20000, 10, 10}, "nodos: 20000 > 4096"},
        {{100, 65, 10, 10}, "nodos en profundidad: 65 > 64"},
        {{1, 1, 1000001, 10}, "vertices: 1000001 > 1000000"},
        {{1, 1, 10, 1000001}, "triangulos: 1000001 > 1000000"},
    };
    // The limits are inclusive: 4096 nodes, depth 64 and 1000000 vertices and triangles pass, and
    // one more than any of them fails.
    for (const Case& c : cases) EXPECT_EQ(model_limit_exceeded(c.counts), c.expected);
}

// A glTF of nodes only, each the child of the one before when `nested`.
std::string node_file(int nodes, bool nested) {
    std::string json = R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}], "nodes": [)";
    for (int i = 0; i < nodes; i++) {
        json += i ? "," : "";
        // Node i lists i + 1 as its only child, so a chain of n nodes is n deep; the last node has
        // no children.
        json += nested && i + 1 < nodes ? "{\"children\": [" + std::to_string(i + 1) + "]}" : "{}";
    }
    json += "]}";
    // The process id keeps runs in different processes from sharing one file; each case rewrites
    // the file and then removes it.
    const std::string path = "/tmp/quillmere_model_limits_" + std::to_string(getpid()) + ".gltf";
    std::ofstream(path) << json;
    return path;
}

TEST(ModelLimits, AChainOfNestedNodesIsCountedToOnePastTheDepthLimit) {
    struct Case {
        int nodes;
        bool nested;
        ModelCounts expected;
    } cases[] = {{5, true, {5, 5, 0, 0}}, {64, true, {64, 64, 0, 0}}, {2000, true, {2000, 65, 0, 0}},
                 {300, false, {300, 1, 0, 0}}};
    for (const Case& c : cases) {
        const std::string path = node_file(c.nodes, c.nested);
        ModelCounts counts = {};
        ASSERT_TRUE(model_file_counts(path.c_str(), &counts)) << c.nodes;
        EXPECT_EQ(counts.nodes, c.expected.nodes);
        EXPECT_EQ(counts.depth, c.expected.depth) << c.nodes << (c.nested ? " nested" : " flat");
        std::remove(path.c_str());
    }
    ModelCounts none = {};
    // A missing file makes the call return false.
    EXPECT_FALSE(model_file_counts("/nonexistent/model.glb", &none));
}

}  // namespace
