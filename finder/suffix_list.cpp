#include "finder/suffix_list.h"

#include <memory>

namespace nuvra {
namespace {

struct SuffixListFree {
    void operator()(const psl_ctx_t* list) const { psl_free(const_cast<psl_ctx_t*>(list)); }
};

}  // namespace

const psl_ctx_t* suffixList() {
    static const std::unique_ptr<const psl_ctx_t, SuffixListFree> list = [] {
        const psl_ctx_t* loaded = psl_latest(nullptr);
        if (!loaded) loaded = psl_builtin();
        return std::unique_ptr<const psl_ctx_t, SuffixListFree>(loaded);
    }();
    return list.get();
}

}  // namespace nuvra
