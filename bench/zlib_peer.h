// The zlib setting every benchmark holds method 11 against: level 9 with
// the memory level that zlib's own tools and compress2 use (8, zlib's
// default), so that each figure names the same peer.
#ifndef SFX_BENCH_ZLIB_PEER_H
#define SFX_BENCH_ZLIB_PEER_H

constexpr int ZlibPeerLevel = 9;
constexpr int ZlibPeerMemLevel = 8;

#endif
