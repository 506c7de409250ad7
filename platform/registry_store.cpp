/*
 * Keeps two trees of named keys and values, each in its own JSON file, with a copy in memory.
 * Readers take mutex_, let refresh() reload the tree if the file's stamp has changed, and copy the
 * answer out. Writers go through change(), which also holds a lock file, edits a copy of the tree,
 * writes the whole file and only then adopts the copy. Several processes can therefore share the
 * folder without losing each other's changes. Text is Windows-1252 in memory and Unicode in the
 * file.
 */
#include "platform/registry_store.h"

#include "platform/atomic_file.h"
#include "platform/cp1252.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// change() writes these two into the file and parseRoot() checks them; a file with a higher
// version is left as it is and refuses changes.
constexpr const char* kFormat = "voldra-registry";
constexpr int kVersion = 1;

// Splits a key path into its components; nothing when it is too deep or a
// component too long.
std::optional<std::vector<std::string_view>> splitKey(std::string_view path)
{
    // Empty components are skipped, so "\A\\B\" equals "A\B", and an empty path gives an empty
    // list, which means the root itself. The views point into the caller's text, which must
    // outlive them.
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t cut = path.find('\\');
        const std::string_view part = path.substr(0, cut);
        if (!part.empty()) {
            if (part.size() > RegistryStore::kMaxKeyNameLength) return std::nullopt;
            parts.push_back(part);
        }
        if (cut == std::string_view::npos) break;
        path.remove_prefix(cut + 1);
    }
    if (parts.size() > RegistryStore::kMaxKeyDepth) return std::nullopt;
    return parts;
}

const char* rootName(RegistryStore::Root root)
{
    return root == RegistryStore::Root::LocalMachine ? "LocalMachine" : "CurrentUser";
}

// Tells whether a file has changed since it was read. Device and inode reveal a file put in place
// of another even when size and time agree. Two stamps of a missing file are equal, so an absent
// file is not handled anew on each access.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path)
{
    FileStamp s;
    struct stat st {};
    // A failure of stat() for whatever reason counts as a missing file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

// Holds an exclusive lock on a root's lock file for one change.
class FileLock {
public:
    explicit FileLock(const QString& path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return;
        // Waits until the lock is free; a signal may interrupt the wait, which is then resumed.
        // flock() ties the lock to this open file, so two FileLock objects exclude each other even
        // within one process.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock()
    {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

namespace registry_detail {

// `type` tells which of `text` and `number` counts; the write methods reset the other one.
struct Value {
    std::string name;
    RegistryStore::ValueType type = RegistryStore::ValueType::String;
    std::string text;
    std::uint32_t number = 0;
};

// Subkeys are held by value, so copying a node copies its whole subtree, which change() relies on.
// Pointers from child() and value() become invalid when the vector they point into grows or loses
// an entry.
struct Node {
    std::string name;
    std::vector<Value> values;
    std::vector<Node> subkeys;

    Node* child(std::string_view n)
    {
        for (Node& k : subkeys)
            if (equalsNoCase(k.name, n)) return &k;
        return nullptr;
    }
    const Node* child(std::string_view n) const { return const_cast<Node*>(this)->child(n); }
    Value* value(std::string_view n)
    {
        for (Value& v : values)
            if (equalsNoCase(v.name, n)) return &v;
        return nullptr;
    }
    const Value* value(std::string_view n) const { return const_cast<Node*>(this)->value(n); }
};

// `stamp` belongs to the file state that `tree` reflects; the two must be updated together, or
// refresh() would skip a needed reload or repeat one.
struct RootState {
    Node tree;
    FileStamp stamp;
    bool loaded = false;
    bool writable = true;  // false while the file exists but could not be used
};

}  // namespace registry_detail

namespace {

using registry_detail::Node;
using registry_detail::Value;

QJsonObject toJson(const Node& node)
{
    QJsonArray values;
    for (const Value& v : node.values) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), fromCp1252(v.name));
        if (v.type == RegistryStore::ValueType::String) {
            o.insert(QStringLiteral("type"), QStringLiteral("string"));
            o.insert(QStringLiteral("data"), fromCp1252(v.text));
        } else {
            o.insert(QStringLiteral("type"), QStringLiteral("dword"));
            // Widened to 64 bits so that numbers above 2147483647 do not turn negative: 4294967295
            // is written as such.
            o.insert(QStringLiteral("data"), static_cast<qint64>(v.number));
        }
        values.append(o);
    }
    QJsonArray subkeys;
    for (const Node& k : node.subkeys) subkeys.append(toJson(k));
    QJsonObject o;
    o.insert(QStringLiteral("name"), fromCp1252(node.name));
    o.insert(QStringLiteral("values"), values);
    o.insert(QStringLiteral("subkeys"), subkeys);
    return o;
}

// Reads one key; false when the object is not a well-formed key.
bool fromJson(const QJsonValue& json, Node& node, std::size_t depth)
{
    // The root has depth 0. The bound also limits the recursion on a deeply nested file.
    if (!json.isObject() || depth > RegistryStore::kMaxKeyDepth + 1) return false;
    const QJsonObject o = json.toObject();
    const QJsonValue name = o.value(QStringLiteral("name"));
    const QJsonValue values = o.value(QStringLiteral("values"));
    const QJsonValue subkeys = o.value(QStringLiteral("subkeys"));
    if (!name.isString() || !values.isArray() || !subkeys.isArray()) return false;
    node.name = toCp1252(name.toString());
    // A key path could not address such a name, since splitKey() cuts at backslashes and drops
    // empty parts. The root alone may be nameless.
    if (depth > 0 && (node.name.empty() || node.name.find('\\') != std::string::npos)) return false;

    for (const QJsonValue& item : values.toArray()) {
        if (!item.isObject()) return false;
        const QJsonObject vo = item.toObject();
        const QJsonValue vname = vo.value(QStringLiteral("name"));
        const QJsonValue type = vo.value(QStringLiteral("type"));
        const QJsonValue data = vo.value(QStringLiteral("data"));
        if (!vname.isString()) return false;
        Value v;
        v.name = toCp1252(vname.toString());
        if (type == QStringLiteral("string") && data.isString()) {
            v.type = RegistryStore::ValueType::String;
            v.text = toCp1252(data.toString());
        } else if (type == QStringLiteral("dword") && data.isDouble()) {
            const double d = data.toDouble();
            // JSON numbers arrive as doubles, which hold each 32-bit value exactly. The range is
            // tested before the cast because converting an out-of-range double is undefined; the
            // round trip then refuses fractions, as 1.5 becomes 1.
            if (d < 0 || d > 4294967295.0 || d != static_cast<double>(static_cast<std::uint32_t>(d))) return false;
            v.type = RegistryStore::ValueType::Dword;
            v.number = static_cast<std::uint32_t>(d);
        } else {
            return false;
        }
        if (node.value(v.name)) return false;  // the same name twice
        node.values.push_back(std::move(v));
    }
    for (const QJsonValue& item : subkeys.toArray()) {
        Node child;
        if (!fromJson(item, child, depth + 1)) return false;
        // Lookup stops at the first match, so a second key of the same name could not be reached.
        if (node.child(child.name)) return false;
        node.subkeys.push_back(std::move(child));
    }
    return true;
}

// Decides what refresh() does with the file: a damaged one is moved aside and the root starts
// empty, a newer one stays in place and the root refuses changes.
enum class ParseResult { Ok, Damaged, Newer };

ParseResult parseRoot(const std::string& bytes, Node& tree, QString& why)
{
    QJsonParseError error{};
    // fromRawData() does not copy, so `bytes` must stay alive and unchanged during the parse.
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())), &error);
    if (error.error != QJsonParseError::NoError) {
        why = error.errorString() + QStringLiteral(" at offset ") + QString::number(error.offset);
        return ParseResult::Damaged;
    }
    const QJsonObject o = doc.object();
    if (!doc.isObject() || o.value(QStringLiteral("format")).toString() != QLatin1String(kFormat) ||
        !o.value(QStringLiteral("version")).isDouble()) {
        why = QStringLiteral("not a registry store file");
        return ParseResult::Damaged;
    }
    // Tested before the keys are read, so that a newer layout is not mistaken for damage.
    if (o.value(QStringLiteral("version")).toDouble() > kVersion) {
        why = QStringLiteral("written by a newer version");
        return ParseResult::Newer;
    }
    // Parsed into a separate node so that `tree` stays untouched when the file turns out malformed
    // halfway.
    Node parsed;
    if (!fromJson(o.value(QStringLiteral("keys")), parsed, 0)) {
        why = QStringLiteral("malformed key tree");
        return ParseResult::Damaged;
    }
    tree = std::move(parsed);
    tree.name.clear();
    return ParseResult::Ok;
}

// Null when the path breaks the limits of splitKey() or a component is missing; an empty path
// finds the root node.
const Node* findKey(const Node& tree, std::string_view path)
{
    const auto parts = splitKey(path);
    if (!parts) return nullptr;
    const Node* node = &tree;
    for (std::string_view part : *parts) {
        node = node->child(part);
        if (!node) return nullptr;
    }
    return node;
}

Node* findOrCreateKey(Node& tree, std::string_view path)
{
    const auto parts = splitKey(path);
    if (!parts) return nullptr;
    Node* node = &tree;
    for (std::string_view part : *parts) {
        Node* next = node->child(part);
        if (!next) {
            node->subkeys.push_back(Node{std::string(part), {}, {}});
            // Taken after push_back(), which may move the siblings. `node` itself lies in its
            // parent's vector and is not moved by this.
            next = &node->subkeys.back();
        }
        node = next;
    }
    return node;
}

}  // namespace

// No file is read here; each root is loaded on its first access.
RegistryStore::RegistryStore(const QString& folder) : folder_(QDir::cleanPath(QDir(folder).absolutePath()))
{
    roots_[0] = std::make_unique<RootState>();
    roots_[1] = std::make_unique<RootState>();
}

RegistryStore::~RegistryStore() = default;

QString RegistryStore::defaultFolder(const ProgramFolder& folder)
{
    return folder.resolve("registry").value_or(folder.root() + QStringLiteral("/registry"));
}

namespace {
std::mutex sharedMutex;
std::shared_ptr<RegistryStore> sharedStore;
}  // namespace

std::shared_ptr<RegistryStore> RegistryStore::shared()
{
    // The lock covers both the test and the creation, so threads arriving together get one store.
    // Callers share ownership: a store replaced by setShared() lives on until its last holder lets
    // go.
    std::lock_guard lock(sharedMutex);
    if (!sharedStore) sharedStore = std::make_shared<RegistryStore>(defaultFolder());
    return sharedStore;
}

void RegistryStore::setShared(std::shared_ptr<RegistryStore> store)
{
    std::lock_guard lock(sharedMutex);
    sharedStore = std::move(store);
}

QString RegistryStore::filePath(Root root) const
{
    return folder_ + QLatin1Char('/') + QLatin1String(rootName(root)) + QStringLiteral(".json");
}

// Gives a changeable state even from const methods, because reading may first have to reload the
// tree. The index must match the meaning of the two slots: 0 is LocalMachine, 1 is CurrentUser.
RegistryStore::RootState& RegistryStore::state(Root root) const { return *roots_[root == Root::LocalMachine ? 0 : 1]; }

// Brings the root up to date with its file.  Called with mutex_ held.
void RegistryStore::refresh(Root root) const
{
    RootState& st = state(root);
    const QString path = filePath(root);
    const FileStamp now = stampOf(path);
    if (st.loaded && now == st.stamp) return;
    st.loaded = true;
    // The stamp is taken before the contents are read: a file replaced in between shows a
    // different stamp next time and is read again. Setting it ahead of the error exits also means
    // that an unreadable file is reported once and not on every access, until its stamp changes.
    st.stamp = now;
    // Starts from an empty, writable root, which is the final result when the file is missing,
    // including one deleted since the last access.
    st.tree = Node{};
    st.writable = true;
    if (!now.exists) return;

    const auto bytes = readWholeFile(path);
    if (!bytes) {
        st.writable = false;
        problems_.append(QStringLiteral("registry store: cannot read %1; changes refused").arg(path));
        qWarning("%s", qPrintable(problems_.last()));
        return;
    }
    QString why;
    switch (parseRoot(*bytes, st.tree, why)) {
    case ParseResult::Ok: return;
    case ParseResult::Newer:
        st.writable = false;
        problems_.append(QStringLiteral("registry store: %1 %2; changes refused").arg(path, why));
        qWarning("%s", qPrintable(problems_.last()));
        return;
    case ParseResult::Damaged: break;
    }
    // Keep the damaged file for inspection and start this root afresh.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    // rename() would replace an existing file, so a free name is sought: first the plain time
    // stamp, then with "-1", "-2" and so on.
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0) {
        problems_.append(QStringLiteral("registry store: %1 is damaged (%2); moved to %3").arg(path, why, aside));
        // The file is now gone from `path`. Without a new stamp the next refresh() would see a
        // difference and load again; the root stays writable, and the next change creates a fresh
        // file.
        st.stamp = stampOf(path);
    } else {
        // The damaged file is still in place, and a change would overwrite it.
        st.writable = false;
        problems_.append(QStringLiteral("registry store: %1 is damaged (%2) and cannot be moved aside; changes refused")
                             .arg(path, why));
    }
    qWarning("%s", qPrintable(problems_.last()));
}

// Carries out every modification of the store. `edit` alters the tree it is given and returns
// false to give up, in which case nothing is written. False also results when the folder, the lock
// or the file cannot be had.
bool RegistryStore::change(Root root, const std::function<bool(Node&)>& edit)
{
    std::lock_guard lock(mutex_);
    if (!QDir().mkpath(folder_)) return false;
    // The lock lies on a file of its own, because refresh() may rename the data file.
    const FileLock fileLock(filePath(root) + QStringLiteral(".lock"));
    if (!fileLock.locked()) return false;
    // Must come after the lock: if two processes each add a value, the second one then starts from
    // a tree that already holds the first one's.
    refresh(root);
    RootState& st = state(root);
    if (!st.writable) return false;

    // The edit works on a copy, so a failed edit or write leaves the tree in memory equal to the
    // file.
    Node edited = st.tree;
    if (!edit(edited)) return false;
    QJsonObject doc;
    doc.insert(QStringLiteral("format"), QLatin1String(kFormat));
    doc.insert(QStringLiteral("version"), kVersion);
    doc.insert(QStringLiteral("root"), QLatin1String(rootName(root)));
    doc.insert(QStringLiteral("keys"), toJson(edited));
    const QString path = filePath(root);
    QString error;
    if (!writeFileAtomically(path, QJsonDocument(doc).toJson(QJsonDocument::Indented), &error)) {
        qWarning("registry store: cannot write %s: %s", qPrintable(path), qPrintable(error));
        return false;
    }
    st.tree = std::move(edited);
    // With the stamp of the file just written, the next access does not read it back.
    st.stamp = stampOf(path);
    return true;
}

bool RegistryStore::keyExists(Root root, std::string_view key) const
{
    std::lock_guard lock(mutex_);
    refresh(root);
    return findKey(state(root).tree, key) != nullptr;
}

bool RegistryStore::createKey(Root root, std::string_view key)
{
    // A path beyond the limits fails before change() creates a folder or lock file.
    if (!splitKey(key)) return false;
    // An existing key costs no rewrite. If another process creates it after this test,
    // findOrCreateKey() simply finds it.
    if (keyExists(root, key)) return true;
    return change(root, [&](Node& tree) { return findOrCreateKey(tree, key) != nullptr; });
}

std::optional<std::string> RegistryStore::readString(Root root, std::string_view key, std::string_view name) const
{
    std::lock_guard lock(mutex_);
    refresh(root);
    const Node* node = findKey(state(root).tree, key);
    const Value* v = node ? node->value(name) : nullptr;
    // No conversion takes place: a Dword asked for as text counts as absent, just like a missing
    // key or value.
    if (!v || v->type != ValueType::String) return std::nullopt;
    // Returned as a copy, since the tree may be replaced once the mutex is released.
    return v->text;
}

std::optional<std::uint32_t> RegistryStore::readDword(Root root, std::string_view key, std::string_view name) const
{
    std::lock_guard lock(mutex_);
    refresh(root);
    const Node* node = findKey(state(root).tree, key);
    const Value* v = node ? node->value(name) : nullptr;
    if (!v || v->type != ValueType::Dword) return std::nullopt;
    return v->number;
}

std::optional<RegistryStore::ValueType> RegistryStore::valueType(Root root, std::string_view key,
                                                                 std::string_view name) const
{
    std::lock_guard lock(mutex_);
    refresh(root);
    const Node* node = findKey(state(root).tree, key);
    const Value* v = node ? node->value(name) : nullptr;
    if (!v) return std::nullopt;
    return v->type;
}

bool RegistryStore::writeString(Root root, std::string_view key, std::string_view name, std::string_view value)
{
    return change(root, [&](Node& tree) {
        // Missing keys along the path are created as well. An existing value keeps its place and
        // the spelling of its name, even when its type changes.
        Node* node = findOrCreateKey(tree, key);
        if (!node) return false;
        Value* v = node->value(name);
        if (!v) {
            node->values.push_back(Value{std::string(name), ValueType::String, {}, 0});
            v = &node->values.back();
        }
        v->type = ValueType::String;
        v->text = std::string(value);
        v->number = 0;
        return true;
    });
}

bool RegistryStore::writeDword(Root root, std::string_view key, std::string_view name, std::uint32_t value)
{
    return change(root, [&](Node& tree) {
        Node* node = findOrCreateKey(tree, key);
        if (!node) return false;
        Value* v = node->value(name);
        if (!v) {
            node->values.push_back(Value{std::string(name), ValueType::Dword, {}, 0});
            v = &node->values.back();
        }
        v->type = ValueType::Dword;
        v->text.clear();
        v->number = value;
        return true;
    });
}

std::vector<std::string> RegistryStore::valueNames(Root root, std::string_view key) const
{
    std::lock_guard lock(mutex_);
    refresh(root);
    // A missing key and a key without values both give an empty list; keyExists() tells them
    // apart.
    std::vector<std::string> out;
    if (const Node* node = findKey(state(root).tree, key))
        for (const Value& v : node->values) out.push_back(v.name);
    return out;
}

std::vector<std::string> RegistryStore::subkeyNames(Root root, std::string_view key) const
{
    std::lock_guard lock(mutex_);
    refresh(root);
    // Direct children only, in stored order.
    std::vector<std::string> out;
    if (const Node* node = findKey(state(root).tree, key))
        for (const Node& k : node->subkeys) out.push_back(k.name);
    return out;
}

bool RegistryStore::deleteValue(Root root, std::string_view key, std::string_view name)
{
    {
        // A first look avoids rewriting the file when there is nothing to delete. The inner block
        // ends before change(), which locks mutex_ itself.
        std::lock_guard lock(mutex_);
        refresh(root);
        const Node* node = findKey(state(root).tree, key);
        if (!node || !node->value(name)) return false;
    }
    return change(root, [&](Node& tree) {
        // Searched again because the file may have changed since the first look. `parts` has a
        // value here, as findKey() already split the same path successfully.
        const auto parts = splitKey(key);
        Node* node = &tree;
        for (std::string_view part : *parts)
            if (!(node = node->child(part))) return false;
        for (auto it = node->values.begin(); it != node->values.end(); ++it) {
            if (equalsNoCase(it->name, name)) {
                node->values.erase(it);
                return true;
            }
        }
        return false;
    });
}

bool RegistryStore::deleteKey(Root root, std::string_view key)
{
    const auto parts = splitKey(key);
    // An empty path means the root, which cannot be deleted.
    if (!parts || parts->empty()) return false;
    if (!keyExists(root, key)) return false;
    return change(root, [&](Node& tree) {
        Node* parent = &tree;
        // Stops one component early to reach the parent: for "A\B\C" it walks to "B", and "C" is
        // then erased from its subkeys together with everything below it.
        for (std::size_t i = 0; i + 1 < parts->size(); ++i)
            if (!(parent = parent->child((*parts)[i]))) return false;
        for (auto it = parent->subkeys.begin(); it != parent->subkeys.end(); ++it) {
            if (equalsNoCase(it->name, parts->back())) {
                parent->subkeys.erase(it);
                return true;
            }
        }
        return false;
    });
}

QStringList RegistryStore::problems() const
{
    std::lock_guard lock(mutex_);
    // A copy of the messages gathered by refresh(); none are removed, so older problems remain
    // listed after the file is usable again.
    return problems_;
}

}  // namespace platform
