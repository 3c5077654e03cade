#pragma once

// When the one web process is started afresh. Plain figures: the browser's public header
// takes them without WebKit.

namespace nuvra {

// One web process serves every site, and a long run would let it grow. Between two lines it
// is ended and started afresh once it has served `afterLines` lines and its resident size has
// grown `growthKb` past the least it held from its `settleLines`-th line on (before that a
// new process is still filling its caches).
struct ProcessRenewal {
    int afterLines = 50;
    int settleLines = 10;
    long growthKb = 16 * 1024;
};

}  // namespace nuvra
