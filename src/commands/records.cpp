/*
 * Fills two input records from JSON by naming each key beside the member that receives it;
 * FieldReader's finish then gives the record or the error.
 */
#include "commands/records.h"

#include "commands/args.h"

namespace brovask {

// The type_identity argument carries no data; it makes the overloads differ, since a return type
// alone cannot.
Result<CreateTenantInput> read_record(const nlohmann::json& value, std::type_identity<CreateTenantInput>) {
  CreateTenantInput out;
  FieldReader r(value, "CreateTenantInput");
  r.required("type", out.type).required("name", out.name).optional("qty", out.qty);
  return r.finish(std::move(out));
}

Result<CreateAccountInput> read_record(const nlohmann::json& value, std::type_identity<CreateAccountInput>) {
  CreateAccountInput out;
  FieldReader r(value, "CreateAccountInput");
  r.required("email", out.email)
      .required("password", out.password)
      .required("name", out.name)
      .required("role", out.role)
      .optional("pin", out.pin)
      .optional("username", out.username);
  return r.finish(std::move(out));
}

}  // namespace brovask
