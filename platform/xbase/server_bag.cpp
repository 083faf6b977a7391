#include "platform/xbase/server_bag.h"

#include <algorithm>

#include "platform/win/cp1252.h"

namespace qx::xbase {

Status cdxToStatus(CdxStatus s, const std::string& path) {
  switch (s) {
    case CdxStatus::Ok: return Status();
    case CdxStatus::NotFound: return Status(Code::FileNotFound, path, cdxStatusText(s));
    case CdxStatus::IoError: return Status(Code::Io, path, cdxStatusText(s));
    case CdxStatus::Corrupt: return Status(Code::Corrupt, path, cdxStatusText(s));
    case CdxStatus::Unsupported: return Status(Code::Unsupported, path, cdxStatusText(s));
    case CdxStatus::Locked: return Status(Code::LockRefused, path, cdxStatusText(s));
    case CdxStatus::ReadOnly: return Status(Code::ReadOnly, path, cdxStatusText(s));
    case CdxStatus::Invalid: return Status(Code::Argument, path, cdxStatusText(s));
  }
  return Status(Code::Corrupt, path);
}

Status IndexBag::open(const std::string& path, bool readOnly) {
  close();
  path_ = path;
  if (Status s = cdxToStatus(index_.open(path, readOnly), path); !s) {
    close();
    return s;
  }
  if (Status s = bind(); !s) {
    close();
    return s;
  }
  return Status();
}

Status IndexBag::create(const std::string& path) {
  close();
  path_ = path;
  if (Status s = cdxToStatus(index_.create(path), path); !s) {
    close();
    return s;
  }
  version_ = index_.tagsVersion();
  return Status();
}

void IndexBag::close() {
  index_.close();
  tags_.clear();
}

int IndexBag::find(std::string_view name) const {
  const int t = index_.findTag(name);
  if (t < 0) return -1;
  for (std::size_t i = 0; i < tags_.size(); ++i)
    if (tags_[i].tag == t) return static_cast<int>(i);
  return -1;
}

Status IndexBag::prepare(const OrderSpec& spec, BagTag* out, CdxKeyKind* kind) const {
  out->name = spec.name;
  out->unique = spec.unique;
  out->descending = spec.descending;
  if (Status s = Expression::parse(spec.key, table_.fields(), &out->key); !s) return s;
  const std::string blank = table_.blankRecord();
  if (Status s = out->key.keyLength(blank, &out->keyLength); !s) return s;
  *kind = out->key.type() == Type::Character ? CdxKeyKind::Character : CdxKeyKind::Binary;
  out->condition = Expression();
  if (!spec.condition.empty()) {
    if (Status s = Expression::parse(spec.condition, table_.fields(), &out->condition); !s) return s;
    if (out->condition.type() != Type::Logical)
      return Status(Code::DataType, path_, "FOR condition is not logical");
  }
  return Status();
}

Status IndexBag::bind() {
  tags_.clear();
  const auto& infos = index_.tags();
  std::vector<BagTag> bound;
  for (std::size_t i = 0; i < infos.size(); ++i) {
    const CdxTagInfo& info = infos[i];
    OrderSpec spec{info.name, cp1252::toUtf8(info.keyExpr), cp1252::toUtf8(info.forExpr), info.unique,
                   info.descending};
    BagTag t;
    CdxKeyKind kind;
    if (Status s = prepare(spec, &t, &kind); !s) {
      return Status(s.code() == Code::Corrupt ? Code::Corrupt : Code::Unsupported, path_,
                    "order " + info.name + ": " + s.description());
    }
    if (t.keyLength != info.keyLength)
      return Status(Code::Corrupt, path_, "order " + info.name + ": key length differs");
    index_.setKind(info.name, kind);
    t.tag = static_cast<int>(i);
    bound.push_back(std::move(t));
  }
  tags_ = std::move(bound);
  version_ = index_.tagsVersion();
  return Status();
}

Status IndexBag::sync() {
  if (!index_.isOpen()) return Status(Code::NotOpen, path_);
  if (Status s = cdxToStatus(index_.refresh(), path_); !s) return s;
  if (index_.tagsVersion() != version_) return bind();
  return Status();
}

Status IndexBag::hold(bool write) {
  if (!index_.isOpen()) return Status(Code::NotOpen, path_);
  if (Status s = cdxToStatus(index_.hold(write), path_); !s) return s;
  if (index_.tagsVersion() != version_)
    if (Status s = bind(); !s) {
      index_.release();
      return s;
    }
  return Status();
}

Status IndexBag::keyOf(const BagTag& t, std::string_view record, std::uint32_t recno,
                       std::optional<std::string>* out) const {
  out->reset();
  if (t.condition.valid()) {
    Result r;
    if (Status s = t.condition.evaluate(record, &r, recno, &table_); !s) return s;
    if (r.type != Type::Logical || !r.logical) return Status();
  }
  std::string key;
  if (Status s = t.key.key(record, t.keyLength, &key, recno, &table_); !s) return s;
  *out = std::move(key);
  return Status();
}

Status IndexBag::createOrders(const std::vector<OrderSpec>& specs, const std::function<void()>& step) {
  if (!index_.isOpen()) return Status(Code::NotOpen, path_);
  if (Status s = sync(); !s && s.code() != Code::Unsupported && s.code() != Code::Corrupt) return s;
  std::vector<BagTag> prepared(specs.size());
  std::vector<CdxKeyKind> kinds(specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i)
    if (Status s = prepare(specs[i], &prepared[i], &kinds[i]); !s) return s;
  std::vector<std::vector<CdxEntry>> entries(specs.size());
  const std::uint32_t count = table_.recCount();
  for (auto& e : entries) e.reserve(count);
  // The records are read in blocks, not one read each.
  const std::size_t length = table_.recordLength();
  const std::uint32_t perBlock = static_cast<std::uint32_t>(std::max<std::size_t>(1, (256u << 10) / std::max<std::size_t>(length, 1)));
  std::string block;
  std::optional<std::string> key;
  for (std::uint32_t first = 1; first <= count; first += perBlock) {
    const std::uint32_t n = std::min(perBlock, count - first + 1);
    if (Status s = table_.readRecords(first, n, &block); !s) return s;
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t r = first + k;
      const std::string_view record(block.data() + k * length, length);
      for (std::size_t i = 0; i < specs.size(); ++i) {
        if (Status s = keyOf(prepared[i], record, r, &key); !s) return s;
        if (key) entries[i].push_back({std::move(*key), r});
      }
      if (step && r % 100 == 0) step();
    }
    if (first > count - n) break;
  }
  for (std::size_t i = 0; i < specs.size(); ++i) {
    CdxTagSpec t;
    t.name = specs[i].name;
    t.keyExpr = cp1252::fromUtf8(specs[i].key);
    t.forExpr = cp1252::fromUtf8(specs[i].condition);
    t.keyLength = prepared[i].keyLength;
    t.unique = specs[i].unique;
    t.descending = specs[i].descending;
    t.kind = kinds[i];
    if (Status s = cdxToStatus(index_.addTag(t, std::move(entries[i])), path_); !s) return s;
  }
  return bind();
}

Status IndexBag::rebuildAll() {
  std::vector<OrderSpec> specs;
  for (const auto& info : index_.tags())
    specs.push_back({info.name, cp1252::toUtf8(info.keyExpr), cp1252::toUtf8(info.forExpr), info.unique,
                     info.descending});
  if (specs.empty()) return Status();
  return createOrders(specs);
}

Status IndexBag::recordAdded(std::uint32_t recno, std::string_view record) {
  std::vector<CdxChange> changes;
  std::optional<std::string> key;
  for (const auto& t : tags_) {
    if (Status s = keyOf(t, record, recno, &key); !s) return s;
    if (key) changes.push_back({t.tag, true, {std::move(*key), recno}});
  }
  return cdxToStatus(index_.apply(changes), path_);
}

Status IndexBag::recordChanged(std::uint32_t recno, std::string_view before, std::string_view after,
                               int field) {
  std::vector<CdxChange> changes;
  std::optional<std::string> oldKey, newKey;
  for (const auto& t : tags_) {
    if (field >= 0 && !t.key.usesField(field) && !(t.condition.valid() && t.condition.usesField(field)))
      continue;
    if (Status s = keyOf(t, before, recno, &oldKey); !s) return s;
    if (Status s = keyOf(t, after, recno, &newKey); !s) return s;
    if (oldKey == newKey) continue;
    if (oldKey) changes.push_back({t.tag, false, {std::move(*oldKey), recno}});
    if (newKey) changes.push_back({t.tag, true, {std::move(*newKey), recno}});
  }
  if (changes.empty()) return Status();
  return cdxToStatus(index_.apply(changes), path_);
}

}  // namespace qx::xbase
