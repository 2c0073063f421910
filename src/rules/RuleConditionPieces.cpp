/*
 * Appends SQL conditions, each opening with "and", to a statement whose "where" already holds one;
 * the caller runs the statement.
 */
#include "rules/RuleConditionPieces.h"

namespace tavrel {

// The word is tested ahead of the operator, so "in" with the value "None" still asks for null.
void appendTransferCondition(RuleStatement& st, const RuleRow& row) {
    const QString value = row.Value1().toLower();
    if (value == u"any") st << " and HospitalIDTransferedFrom is not null";
    else if (value == u"none") st << " and HospitalIDTransferedFrom is null";
    else if (row.lowerOp() == u"in") {
        st << " and";
        appendCodeList(st, QStringLiteral("HospitalIDTransferedFrom"), row.Value1());
    } else {
        st << " and HospitalIDTransferedFrom = " << st.bind(row.value1);
    }
}

// 'unk' is a stored code, not NULL, so both branches have to name it.
bool appendPediatricianCondition(RuleStatement& st, const RuleRow& row) {
    const QString value = row.Value1().toLower();
    if (value == u"any") st << " and DoctorIDPediatrician is not null and DoctorIDPediatrician <> 'unk'";
    else if (value == u"none") st << " and (DoctorIDPediatrician is null or DoctorIDPediatrician = 'unk')";
    else return false;
    return true;
}

void appendAgeCondition(RuleStatement& st, const QString& expr, const RuleRow& row, RuleValueForm form) {
    if (row.lowerOp() == u"in") checkedRuleOperator(row.op);   // refused: an age is no code
    st << " and";
    appendRuleCondition(st, expr, row, form);
}

} // namespace tavrel
