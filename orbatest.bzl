"""orbatest_test: a cc_test whose main() is orbatest's.

    load("@orbatest//:orbatest.bzl", "orbatest_test")

    orbatest_test(
        name = "parser_test",
        srcs = ["parser_test.cpp"],
        deps = [":parser"],
        shard_count = 4,
    )

Every cc_test attribute can be given (shard_count, size, args, tags, ...). orbatest reads the
variables Bazel sets for a test: it runs only its shard (TEST_TOTAL_SHARDS, TEST_SHARD_INDEX),
writes the JUnit report that becomes the target's test.xml (XML_OUTPUT_FILE), and leaves
TEST_PREMATURE_EXIT_FILE behind when a test ends the process.
"""

load("@rules_cc//cc:defs.bzl", "cc_test")

def orbatest_test(name, deps = [], copts = [], **kwargs):
    """A cc_test linked with orbatest's main(); the sources are compiled as C++20.

    Args:
      name: the target's name.
      deps: further dependencies; @orbatest//:main is added.
      copts: further compiler options, after -std=c++20.
      **kwargs: any other cc_test attribute.
    """
    cc_test(
        name = name,
        deps = deps + [Label("//:main")],
        copts = ["-std=c++20"] + copts,
        **kwargs
    )
