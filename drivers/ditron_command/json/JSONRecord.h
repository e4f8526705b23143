// One node of a read JSON object: a member's key, its raw value text and, for an object
// member, its own members. Keys are looked up without regard to letter case.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace q2 {

class JSONRecord {
public:
    std::string Nome;
    std::string Valore;
    bool ValoreNullo = false;  // the closing brace came where a key could begin

    void Crea(const std::string& pNome, const std::string& pValore) {
        Nome = pNome;
        Valore = pValore;
    }

    // The members of an object, in the order met.
    const std::vector<std::unique_ptr<JSONRecord>>& ValObj() const { return membri_; }
    // The member of this key (letter case ignored), nullptr when there is none.
    JSONRecord* membro(const std::string& chiave) const;
    // Adds a member; a key already present (letter case ignored) throws RunError(457).
    JSONRecord& aggiungi(std::unique_ptr<JSONRecord> membro);
    void svuota() { membri_.clear(); }

private:
    std::vector<std::unique_ptr<JSONRecord>> membri_;
};

}  // namespace q2
