/*
 * The peers, each behind a few plain functions so that the benchmark table
 * can run whichever are installed. Every peer builds the same neutral tree
 * (model.h) its own natural way; a peer whose package is missing reports
 * itself unavailable and its functions are never called.
 * Handles are opaque: each belongs to the peer that made it.
 */
#ifndef VODOV32_BENCH_PEERS_H
#define VODOV32_BENCH_PEERS_H

#include "model.h"

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

namespace cjson {
bool available();
void *build(const Tree &tree);       /* strings referenced, keys copied */
void *buildCopied(const Tree &tree); /* strings and keys copied */
void destroy(void *root);
size_t printUnformatted(void *root); /* printed, released; the length */
std::string printToString(void *root);
void *parse(const std::string &text);
void *duplicate(void *item);
void *find(void *root, const Tree &tree, size_t index);
/* A lookup plan walks by keys and indexes; lookup yields how many were found. */
void *lookupPlan(const Tree &tree, const std::vector<size_t> &targets);
void freeLookupPlan(void *plan);
size_t lookup(void *root, void *plan);
}  // namespace cjson

namespace msgpack {
bool available();
size_t pack(const Tree &tree); /* packed into a growing buffer, released; the length */
std::string packToString(const Tree &tree);
size_t unpack(const std::string &packed); /* unpacked and released; the bytes used */
/* Unpacked into a zone that stays until released (for its memory). */
void *unpackKept(const std::string &packed);
void releaseUnpacked(void *unpacked);
}  // namespace msgpack

namespace rapidjson {
bool available();
void *build(const Tree &tree); /* strings referenced, keys copied */
void destroy(void *document);
size_t write(void *document); /* written to a string buffer; the length */
void *parse(const std::string &text);
}  // namespace rapidjson

namespace ptree {
bool available();
void *buildByAppend(const Tree &tree);
/* paths: the tree's absolute paths without the leading "/", in pre-order. */
void *buildByPath(const Tree &tree, const std::vector<std::string> &paths);
void destroy(void *root);
void *lookupPlan(const std::vector<std::string> &paths);
void freeLookupPlan(void *plan);
size_t lookup(void *root, void *plan);
}  // namespace ptree

}  // namespace bench

#endif
