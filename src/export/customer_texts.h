#pragma once
// The customers' texts as the document writes them: a customer's name (DA)
// and address (EA) after xmlValue, made once per customer code of one
// export and kept one after the other in texts that never move, so that
// rows handed to the writing thread can point at them.

#include <deque>
#include <string>
#include <string_view>

#include "data/customer_cache.h"
#include "data/dbf.h"

namespace ptg {

class CustomerTexts {
 public:
  struct Texts {
    std::string_view nev, cim;
  };

  // `ugyfelek`: the customer table, read at the first look-up of each code.
  explicit CustomerTexts(DbfTable& ugyfelek);

  // The name and address written for a customer code (its stored bytes),
  // looked up in the customer table the first time the code comes.
  Texts get(std::string_view kod);
  // Starts fetching what get(kod) will read.
  void prefetch(std::string_view kod) const { codes_.prefetch(kod); }

 private:
  struct Kept {
    const char* at = nullptr;
    uint32_t nevHossz = 0;
    uint32_t cimHossz = 0;
  };
  DbfTable& ugyfelek_;
  int nev_, irszam_, varos_, cim_;
  CustomerCodeCache<Kept> codes_;
  std::deque<std::string> texts_;  // a new one moves none of the others
};

}  // namespace ptg
