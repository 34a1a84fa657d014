// The properties of orbatest_props.cpp for RapidCheck. Usage: rapidcheck_props <name>, with
// RC_PARAMS for the number of cases and the seed; prints RapidCheck's report.
#include <rapidcheck.h>

#include <algorithm>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    // The exit status is 0 when the property held, 1 when rc::check found a counterexample, and 2
    // when the name matches none of the branches.
    const char* which = argc > 1 ? argv[1] : "";
    if (std::strcmp(which, "reverse_twice") == 0) {
        return rc::check("reverse_twice", [](const std::vector<int>& v) {
                   auto r = v;
                   std::reverse(r.begin(), r.end());
                   std::reverse(r.begin(), r.end());
                   RC_ASSERT(r == v);
               })
                   ? 0
                   : 1;
    }
    if (std::strcmp(which, "shrink_max_below_900") == 0) {
        return rc::check("shrink_max_below_900", [] {
                   // inRange excludes its upper bound, so this draws 1 to 100. The list must not
                   // be empty, because the result of max_element is dereferenced below.
                   const int n = *rc::gen::inRange(1, 101);
                   std::vector<int> list;
                   for (int i = 0; i < n; ++i)
                       list.push_back(*rc::gen::inRange(0, 1001));
                   // Elements go up to 1000, so one value of 900 or more is enough to fail; the
                   // simplest counterexample is the single element 900.
                   RC_ASSERT(*std::max_element(list.begin(), list.end()) < 900);
               })
                   ? 0
                   : 1;
    }
    if (std::strcmp(which, "shrink_total_length") == 0) {
        return rc::check("shrink_total_length", [](const std::vector<std::vector<int>>& lists) {
                   std::size_t total = 0;
                   for (const auto& l : lists)
                       total += l.size();
                   // Only the sum of the sizes matters: one list of 11 elements fails, and so do
                   // eleven lists of one.
                   RC_ASSERT(total <= 10u);
               })
                   ? 0
                   : 1;
    }
    return 2;
}
